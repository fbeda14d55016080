// SPDX-License-Identifier: MIT
#include "Recovery.h"

#include "FileCalls.h"
#include "NoticeBar.h"
#include "RichEdit.h"
#include "StateFolder.h"
#include "Utf16.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextDocument>

#include <chrono>
#include <system_error>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int PauseMs = 2000;
constexpr int LongestMs = 10000;
constexpr int PollMs = 50;
const QString OfferKind = u"recovery"_s;
const QString FailureKind = u"recovery-failed"_s;
const QString DamagedKind = u"recovery-damaged"_s;

// Removes a left copy on a thread of its own; one that cannot be removed
// now is offered again at the next start.
void discardLater(recoverycopies::Left copy)
{
    work::Call<void>("recovery", filecalls::discardCopy(std::move(copy)));
}

// The cause of a failed write, in words a user reads.
QString causeOf(int errnum)
{
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
        return u"磁盘已满"_s;
    case EROFS:
        return u"磁盘只读"_s;
    case EACCES:
    case EPERM:
        return u"没有写入权限"_s;
    case ENOTDIR:
        return u"它不是文件夹，或是指向别处的符号链接"_s;
    case ENOENT:
        return u"找不到这个文件夹"_s;
    default:
        return u"系统错误 %1"_s.arg(errnum);
    }
}

int errnoOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return e.code().value();
    } catch (...) {
        return EIO;
    }
}

} // namespace

DocumentRecovery::DocumentRecovery(Window window, QObject *parent)
    : QObject(parent), m_window(std::move(window)),
      m_keeper(std::make_shared<recoverycopies::Keeper>()), m_enabled(recoverycopies::enabled()),
      m_folder(QString::fromLocal8Bit(statefolder::path()))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(LongestMs);
    m_poll.setInterval(PollMs);
    connect(&m_pause, &QTimer::timeout, this, &DocumentRecovery::due);
    connect(&m_longest, &QTimer::timeout, this, &DocumentRecovery::due);
    connect(&m_poll, &QTimer::timeout, this, &DocumentRecovery::poll);
    QTextDocument *document = m_window.edit->document();
    connect(document, &QTextDocument::contentsChanged, this, &DocumentRecovery::changed);
    // Closed without a choice: the copy stays for a later start.
    connect(m_window.bar, &TNoticeBar::Closed, this, [this](const QString &kind) {
        if (kind == OfferKind && !m_offers.empty())
            m_offers.erase(m_offers.begin());
        if (kind == OfferKind || kind == DamagedKind)
            offerNext();
    });
    connect(document, &QTextDocument::modificationChanged, this, [this](bool modified) {
        // Undone back to what the file holds: nothing left to keep.
        if (!modified)
            MarkClean();
    });
    // The end the system asks for (SIGTERM, the session's end) closes no window.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &DocumentRecovery::Flush);
}

DocumentRecovery::~DocumentRecovery() = default;

void DocumentRecovery::changed()
{
    if (!m_enabled || !m_window.edit->document()->isModified())
        return;
    m_due = true;
    m_pause.start();
    if (!m_longest.isActive())
        m_longest.start();
}

void DocumentRecovery::due()
{
    m_pause.stop();
    m_longest.stop();
    if (!m_due)
        return;
    m_due = false;
    // The text is taken when the write starts, the latest there is then.
    if (m_tasks.empty() || m_tasks.back().kind != Task::Write || m_tasks.back().snapshot)
        ask({Task::Write, nullptr});
}

std::shared_ptr<const recoverycopies::Snapshot> DocumentRecovery::snapshot() const
{
    auto taken = std::make_shared<recoverycopies::Snapshot>();
    const QString text = m_window.edit->Text();
    const std::u16string_view units = utf16View(text);
    taken->text.assign(units.begin(), units.end());
    taken->source = m_window.source().toStdString();
    taken->written = QDateTime::currentSecsSinceEpoch();
    return taken;
}

void DocumentRecovery::MarkClean()
{
    m_window.edit->document()->setModified(false);
    m_due = false;
    m_pause.stop();
    m_longest.stop();
    // A write asked for but not begun is of no use now; one of a text that
    // left the editing area (New) still is.
    std::erase_if(m_tasks,
                  [](const Task &task) { return task.kind == Task::Write && !task.snapshot; });
    if (m_enabled)
        ask({Task::Remove, nullptr});
    // Restored copies are now saved, or the text they gave is gone.
    for (recoverycopies::Left &copy : m_restored)
        discardLater(std::move(copy));
    m_restored.clear();
}

void DocumentRecovery::LeftUnsaved()
{
    if (!m_enabled || !m_window.edit->document()->isModified())
        return;
    // The text as it leaves, then kept for the next start.
    ask({Task::Write, snapshot()});
    ask({Task::Keep, nullptr});
    m_due = false;
    m_pause.stop();
    m_longest.stop();
}

void DocumentRecovery::Flush()
{
    if (!m_enabled)
        return;
    if (m_due) {
        m_due = false;
        ask({Task::Write, snapshot()});
    }
    // The program end's one deadline, shared with all else it waits for.
    const auto deadline = std::chrono::steady_clock::now() + work::withinEnd(1s);
    while (m_running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !m_running->wait(left))
            return; // a state folder that hangs does not hold the end
        poll();
    }
}

void DocumentRecovery::ask(Task task)
{
    m_tasks.push_back(std::move(task));
    if (!m_running)
        startNext();
}

void DocumentRecovery::startNext()
{
    if (m_tasks.empty())
        return;
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_runningKind = task.kind;
    switch (task.kind) {
    case Task::Write:
        m_running = std::make_unique<work::Call<void>>(
                "recovery",
                filecalls::writeCopy(m_keeper, task.snapshot ? task.snapshot : snapshot()));
        break;
    case Task::Remove:
        m_running = std::make_unique<work::Call<void>>("recovery", filecalls::removeCopy(m_keeper));
        break;
    case Task::Keep:
        m_running = std::make_unique<work::Call<void>>("recovery", filecalls::keepCopy(m_keeper));
        break;
    }
    m_poll.start();
}

void DocumentRecovery::poll()
{
    if (m_finding && m_finding->ended()) {
        recoverycopies::Found found = m_finding->take();
        m_finding.reset();
        m_offers = std::move(found.copies);
        m_folder = QString::fromLocal8Bit(found.folder);
        if (!found.setAside.empty()) {
            QStringList names;
            for (const std::string &name : found.setAside)
                names.append(QString::fromLocal8Bit(name));
            m_window.bar->ShowNotice(
                    DamagedKind,
                    u"有 %1 份恢复副本已损坏，无法读取，已改名保留在 %2：%3"_s.arg(names.size())
                            .arg(m_folder, names.join(u"、"_s)),
                    {{u"继续"_s, [this] { offerNext(); }}});
        } else {
            offerNext();
        }
    }
    if (m_running && m_running->ended()) {
        const std::exception_ptr error = m_running->error();
        const Task::Kind kind = m_runningKind;
        m_running.reset();
        if (error) {
            failed(errnoOf(error));
        } else if (kind == Task::Write) {
            // The text restored has a copy of its own now.
            for (recoverycopies::Left &copy : m_restored)
                discardLater(std::move(copy));
            m_restored.clear();
        }
        startNext();
    }
    if (!m_running && !m_finding)
        m_poll.stop();
}

void DocumentRecovery::failed(int errnum)
{
    if (m_saidFailure)
        return;
    m_saidFailure = true;
    m_window.bar->ShowNotice(
            FailureKind,
            u"无法写入恢复副本（%1：%2）。编辑可以照常进行，但在保存之前，"
            u"程序若意外退出，新写的文字将无法找回。"_s.arg(m_folder, causeOf(errnum)),
            {});
}

void DocumentRecovery::OfferLeft()
{
    if (m_finding)
        return;
    m_finding = std::make_unique<work::Call<recoverycopies::Found>>("recovery",
                                                                    filecalls::findLeftCopies());
    m_poll.start();
}

void DocumentRecovery::offerNext()
{
    if (m_offers.empty())
        return;
    const recoverycopies::Left &copy = m_offers.front();
    QString text = u"找到一份上次没有保存的文字：%1 写下，共 %2 个字"_s
                           .arg(QDateTime::fromSecsSinceEpoch(copy.written)
                                        .toString(u"yyyy-MM-dd HH:mm:ss"_s))
                           .arg(copy.characters);
    if (!copy.source.empty())
        text += u"，来自 %1"_s.arg(QString::fromStdString(copy.source));
    text += u"。"_s;
    if (copy.damaged)
        text += u"\n这份副本有损坏，只能找回其中完整的行。"_s;
    text += u"\n“恢复”把它放回编辑区（保存时会询问文件名）；“丢弃”删除这份副本。"_s;
    m_window.bar->ShowNotice(OfferKind, text,
                             {{u"恢复"_s,
                               [this] {
                                   recoverycopies::Left restored = std::move(m_offers.front());
                                   m_offers.erase(m_offers.begin());
                                   m_window.restore(recoverycopies::lines(restored.body));
                                   m_restored.push_back(std::move(restored));
                                   offerNext();
                               }},
                              {u"丢弃"_s, [this] {
                                   discardLater(std::move(m_offers.front()));
                                   m_offers.erase(m_offers.begin());
                                   offerNext();
                               }}});
}

// SPDX-License-Identifier: MIT
#include "Recovery.h"

#include "FileCalls.h"
#include "NoticeBar.h"
#include "RichEdit.h"
#include "StateFolder.h"
#include "Utf16.h"
#include "Waiting.h"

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
const QString OfferKind = u"recovery"_s;
const QString FailureKind = u"recovery-failed"_s;
const QString DamagedKind = u"recovery-damaged"_s;
const QString RestoredKind = u"recovery-restored"_s;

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

} // namespace

WindowRecoveryCopies::WindowRecoveryCopies(Window window, QObject *parent)
    : QObject(parent), m_window(std::move(window)),
      m_keeper(std::make_shared<recoverycopies::Keeper>()), m_enabled(recoverycopies::enabled()),
      m_folder(QString::fromLocal8Bit(statefolder::path()))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(LongestMs);
    connect(&m_pause, &QTimer::timeout, this, &WindowRecoveryCopies::due);
    connect(&m_longest, &QTimer::timeout, this, &WindowRecoveryCopies::due);
    QTextDocument *document = m_window.edit->document();
    connect(document, &QTextDocument::contentsChanged, this, &WindowRecoveryCopies::changed);
    // Closed without a choice: the copy stays for a later start, for this
    // Penlark or another to offer.
    connect(m_window.bar, &TNoticeBar::Closed, this, [this](const QString &kind) {
        if (kind == OfferKind)
            m_offered.reset();
        if (kind == OfferKind || kind == DamagedKind || kind == RestoredKind)
            offerNext();
    });
    connect(document, &QTextDocument::modificationChanged, this, [this](bool modified) {
        // Undone back to what the file holds: nothing left to keep.
        if (!modified)
            MarkClean();
    });
    // The end the system asks for (SIGTERM, the session's end) closes no window.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &WindowRecoveryCopies::Flush);
}

WindowRecoveryCopies::~WindowRecoveryCopies() = default;

void WindowRecoveryCopies::changed()
{
    if (!m_enabled || !m_window.edit->document()->isModified())
        return;
    m_due = true;
    m_pause.start();
    if (!m_longest.isActive())
        m_longest.start();
}

void WindowRecoveryCopies::due()
{
    m_pause.stop();
    m_longest.stop();
    if (!m_due)
        return;
    m_due = false;
    // The text is taken when the write starts, the latest there is then.
    ask({{recoverycopies::Order::Write, nullptr, nullptr}, m_document, 0});
}

std::shared_ptr<const recoverycopies::Snapshot> WindowRecoveryCopies::snapshot()
{
    auto taken = std::make_shared<recoverycopies::Snapshot>();
    const QString text = m_window.edit->Text();
    const std::u16string_view units = utf16View(text);
    taken->text.assign(units.begin(), units.end());
    // Only where the text came from that file: opened into an empty
    // document or saved there, and not added to by another file since (an
    // Open into text names the file it added).
    const QString source = m_window.source();
    if (!source.isEmpty() && source == m_cleanSource)
        taken->source = source.toStdString();
    taken->written = QDateTime::currentSecsSinceEpoch();
    ++m_taken;
    return taken;
}

void WindowRecoveryCopies::MarkClean()
{
    m_window.edit->document()->setModified(false);
    m_cleanSource = m_window.source();
    m_due = false;
    m_pause.stop();
    m_longest.stop();
    // A write asked for but not begun is of no use now; one of a text that
    // left the editing area (New) still is.
    std::erase_if(m_tasks, [this](const Task &task) {
        return task.order.kind == recoverycopies::Order::Write && task.document == m_document;
    });
    if (m_enabled)
        ask({{recoverycopies::Order::Remove, nullptr, nullptr}, m_document, 0});
}

void WindowRecoveryCopies::Saved()
{
    MarkClean();
    release(m_document, std::nullopt);
}

void WindowRecoveryCopies::LeftUnsaved()
{
    if (!m_enabled || !m_window.edit->document()->isModified())
        return;
    // The text as it leaves, then kept for the next start.
    std::erase_if(m_tasks, [this](const Task &task) {
        return task.order.kind == recoverycopies::Order::Write && task.document == m_document;
    });
    ask({{recoverycopies::Order::Write, snapshot(), nullptr}, m_document, m_taken});
    ask({{recoverycopies::Order::Keep, nullptr, nullptr}, m_document, 0});
    ++m_document;
    m_due = false;
    m_pause.stop();
    m_longest.stop();
}

void WindowRecoveryCopies::Flush()
{
    if (!m_enabled)
        return;
    if (m_due) {
        m_due = false;
        ask({{recoverycopies::Order::Write, snapshot(), nullptr}, m_document, m_taken});
    }
    // The program end's one deadline, shared with all else it waits for.
    const auto deadline = std::chrono::steady_clock::now() + work::withinEnd(1s);
    while (m_running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !m_running->wait(left))
            return; // a state folder that hangs does not hold the end
        ended(std::shared_ptr(m_running));
    }
}

// A snapshot asked for while another of the same document waits takes its
// place: only the latest text of a document is written, however fast it
// changes and however slowly the disk writes.
void WindowRecoveryCopies::ask(Task task)
{
    if (task.order.kind == recoverycopies::Order::Write && !m_tasks.empty()
        && m_tasks.back().order.kind == recoverycopies::Order::Write
        && m_tasks.back().document == task.document)
        m_tasks.back() = std::move(task);
    else
        m_tasks.push_back(std::move(task));
    if (!m_running)
        startNext();
}

// What waits is carried out in one call: a day of News waits for one
// thread at a time, not one for each step.
void WindowRecoveryCopies::startNext()
{
    if (m_tasks.empty())
        return;
    m_batch.assign(std::make_move_iterator(m_tasks.begin()),
                   std::make_move_iterator(m_tasks.end()));
    m_tasks.clear();
    std::vector<recoverycopies::Order> orders;
    orders.reserve(m_batch.size());
    for (Task &task : m_batch) {
        if (task.order.kind == recoverycopies::Order::Write && !task.order.snapshot) {
            task.order.snapshot = snapshot();
            task.taken = m_taken;
        }
        orders.push_back(task.order);
    }
    m_running = std::make_shared<work::Call<Results>>(
            "recovery", filecalls::carryOutRecoveryCopies(m_keeper, std::move(orders)));
    work::whenEnded<Results>(this, m_running,
                             [this, call = m_running](work::Call<Results> &) { ended(call); });
}

void WindowRecoveryCopies::ended(const std::shared_ptr<work::Call<Results>> &call)
{
    // Flush saw it end first.
    if (call != m_running)
        return;
    Results results;
    try {
        results = m_running->take();
    } catch (...) { }
    m_running.reset();
    std::vector<Task> batch = std::exchange(m_batch, {});
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const int error = i < results.size() ? results[i] : ENOMEM;
        if (error != 0)
            failed(error);
        else if (batch[i].order.kind == recoverycopies::Order::Write)
            release(batch[i].document, batch[i].taken);
    }
    startNext();
}

// The one rule for a restored text's copy: it goes once the document it
// was restored into is saved (`landed` none), or once a copy of that
// document whose snapshot was taken after the restore has landed. A write
// that fails, or one whose text was taken before the restore, leaves it.
void WindowRecoveryCopies::release(std::uint64_t document, std::optional<std::uint64_t> landed)
{
    std::erase_if(m_restored, [&](Restored &restored) {
        if (restored.document != document || (landed && *landed <= restored.takenBefore))
            return false;
        discard(std::move(restored.copy));
        return true;
    });
}

// A copy that cannot be removed now is offered again at the next start.
void WindowRecoveryCopies::discard(std::shared_ptr<const recoverycopies::Left> copy)
{
    ask({{recoverycopies::Order::Discard, nullptr, std::move(copy)}, m_document, 0});
}

void WindowRecoveryCopies::failed(int errnum)
{
    if (m_saidFailure)
        return;
    m_saidFailure = true;
    m_window.bar->ShowNotice(FailureKind,
                             u"无法写入恢复副本（%1：%2）。编辑可以照常进行，但在保存之前，"
                             u"程序若意外退出，新写的文字将无法找回。"_s.arg(
                                     TNoticeBar::Path(m_folder), causeOf(errnum)),
                             {});
}

// With copies off, copies left are not offered either: they stay where
// they are for a start with copies on.
void WindowRecoveryCopies::OfferLeft()
{
    if (!m_enabled || m_finding)
        return;
    m_finding = true;
    auto call = std::make_shared<work::Call<recoverycopies::Found>>(
            "recovery", filecalls::findLeftRecoveryCopies());
    work::whenEnded<recoverycopies::Found>(this, call,
                                           [this](work::Call<recoverycopies::Found> &ended) {
                                               m_finding = false;
                                               found(ended.take());
                                           });
}

void WindowRecoveryCopies::found(recoverycopies::Found found)
{
    m_offers.assign(std::make_move_iterator(found.copies.begin()),
                    std::make_move_iterator(found.copies.end()));
    m_folder = QString::fromLocal8Bit(found.folder);
    if (found.setAside.empty()) {
        offerNext();
        return;
    }
    QStringList names;
    for (const std::string &name : found.setAside)
        names.append(QString::fromLocal8Bit(name));
    m_window.bar->ShowNotice(
            DamagedKind,
            u"有 %1 份恢复副本已损坏，无法读取，已改名保留在 %2：%3"_s.arg(names.size())
                    .arg(TNoticeBar::Path(m_folder), names.join(u"、"_s)),
            {{u"继续"_s, [this] { offerNext(); }}});
}

// Each copy's text is read only once it is its turn, and locked then, so
// that no other Penlark offers it at the same time; one that another
// Penlark offers now, or that has gone, is passed over.
void WindowRecoveryCopies::offerNext()
{
    if (m_taking || m_offered || m_offers.empty())
        return;
    m_taking = true;
    recoverycopies::Left next = std::move(m_offers.front());
    m_offers.pop_front();
    using Taken = std::optional<recoverycopies::Left>;
    auto call = std::make_shared<work::Call<Taken>>("recovery",
                                                    filecalls::takeRecoveryCopy(std::move(next)));
    work::whenEnded<Taken>(this, call, [this](work::Call<Taken> &ended) {
        m_taking = false;
        Taken taken = ended.take();
        if (taken)
            offer(std::move(*taken));
        else
            offerNext();
    });
}

void WindowRecoveryCopies::offer(recoverycopies::Left copy)
{
    QString text = u"找到一份上次没有保存的文字：%1 写下，共 %2 个字"_s
                           .arg(QDateTime::fromSecsSinceEpoch(copy.written)
                                        .toString(u"yyyy-MM-dd HH:mm:ss"_s))
                           .arg(copy.characters);
    if (!copy.source.empty())
        text += u"，来自 %1"_s.arg(TNoticeBar::Path(QString::fromStdString(copy.source)));
    text += u"。"_s;
    if (!m_offers.empty())
        text += u"此外还有 %1 份，处理完这一份后逐一列出。"_s.arg(m_offers.size());
    if (copy.damaged)
        text += u"\n这份副本有损坏，只能找回其中完整的行。"_s;
    if (m_window.edit->document()->isEmpty())
        text += u"\n“恢复”把它放回编辑区（保存时会询问文件名）；“丢弃”删除这份副本。"_s;
    else
        text += u"\n编辑区里已有文字：“恢复”把它另起一行接在现有文字之后，两份文字合为一份；"
                u"“丢弃”删除这份副本。"_s;
    m_offered = std::make_shared<const recoverycopies::Left>(std::move(copy));
    m_window.bar->ShowNotice(
            OfferKind, text,
            {{u"恢复"_s, [this] { restore(); }}, {u"丢弃"_s, [this] {
                                                      discard(std::exchange(m_offered, nullptr));
                                                      offerNext();
                                                  }}});
}

// The restored copy stays, locked, until the text it gave has a copy of its
// own or is saved (release()).
void WindowRecoveryCopies::restore()
{
    std::shared_ptr<const recoverycopies::Left> restored = std::exchange(m_offered, nullptr);
    QTextDocument *document = m_window.edit->document();
    const bool added = !document->isEmpty();
    const int firstLine = document->blockCount() + 1;
    m_window.restore(recoverycopies::lines(restored->body));
    m_restored.push_back({std::move(restored), m_document, m_taken});
    // Two texts in one editing area are never merged without a word.
    if (added) {
        QList<TNoticeBar::Action> actions;
        if (!m_offers.empty())
            actions.append({u"继续"_s, [this] { offerNext(); }});
        m_window.bar->ShowNotice(
                RestoredKind,
                u"恢复的文字已接在编辑区原有文字之后，从第 %1 行起；保存时两份文字一起保存。"_s.arg(
                        firstLine),
                actions);
        return;
    }
    offerNext();
}

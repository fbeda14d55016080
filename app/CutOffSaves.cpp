// SPDX-License-Identifier: MIT
#include "CutOffSaves.h"

#include "Call.h"
#include "FileNames.h"
#include "NoticeBar.h"
#include "SaveJournal.h"
#include "StateFolder.h"
#include "TextFile.h"
#include "Waiting.h"

#include <QPointer>

#include <deque>
#include <memory>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString Kind = u"cut-off-save"_s;
const QString SetAsideKind = u"cut-off-save-set-aside"_s;
const QString DoneKind = u"cut-off-save-done"_s;

// A path as the bar shows it, its lines breaking in it only after a "/".
QString shown(const std::string &path)
{
    return TNoticeBar::Path(
            filenames::displayPath(filenames::fromBytes(QByteArray::fromStdString(path))));
}

// The English message of what a call threw, as a file's error box says it.
// Putting the old bytes back writes the file: a refusal is said as Save's is.
QString messageOf(const std::exception_ptr &error, const std::string &path,
                  fileerrors::Situation situation = fileerrors::Situation::Open)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return TextFile::systemError(e.code().value(),
                                     filenames::fromBytes(QByteArray::fromStdString(path)),
                                     situation)
                .Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

bool changedSince(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return e.code().value() == ESTALE;
    } catch (...) {
        return false;
    }
}

// The torn files still to offer, one notice at a time; the bar keeps it
// while other notices come and go, until the user answers or closes it.
class Offers : public QObject
{
public:
    Offers(TNoticeBar *bar, std::vector<savejournal::CutOff> torn)
        : QObject(bar), m_bar(bar), m_left(torn.begin(), torn.end())
    {
        connect(bar, &TNoticeBar::Closed, this, [this](const QString &kind) {
            if (kind == Kind)
                offerNext();
        });
    }

    void offerNext()
    {
        if (m_left.empty()) {
            if (!m_bar || !m_bar->Holds(Kind))
                deleteLater();
            return;
        }
        const savejournal::CutOff cutOff = m_left.front();
        m_left.pop_front();
        show(u"上次保存“%1”时被中断，文件可能已不完整；原来的内容另存在 %2。\n"
             u"恢复：放回原来的内容。保留：文件保持现在的样子，另存的原来内容随之删除。"
             u"关闭提示：下次启动时再问。"_s.arg(shown(cutOff.file), shown(cutOff.kept)),
             {{u"恢复原来的内容"_s, [this, cutOff] { restore(cutOff); }},
              {u"保留现在的文件"_s, [this, cutOff] { keep(cutOff); }}});
    }

private:
    void show(const QString &text, const QList<TNoticeBar::Action> &actions)
    {
        if (m_bar)
            m_bar->ShowNotice(Kind, text, actions);
    }

    void restore(const savejournal::CutOff &cutOff)
    {
        run(
                cutOff, [cutOff] { savejournal::restore(cutOff); },
                u"“%1”原来的内容已恢复。"_s.arg(shown(cutOff.file)),
                u"没能恢复“%1”原来的内容：%2\n原来的内容仍另存在 %3。"_s,
                fileerrors::Situation::Create);
    }

    void keep(const savejournal::CutOff &cutOff)
    {
        run(
                cutOff, [cutOff] { savejournal::keep(cutOff); }, QString(),
                u"没能删除“%1”另存的原来内容：%2\n它仍在 %3。"_s);
    }

    // Runs the choice off the GUI thread, then says how it went: a failure
    // stays until closed, and closing it moves on to the next file.
    void run(const savejournal::CutOff &cutOff, std::function<void()> work, const QString &done,
             const QString &failed, fileerrors::Situation situation = fileerrors::Situation::Open)
    {
        auto call = std::make_shared<work::Call<void>>(cutOff.file, std::move(work));
        work::whenEnded<void>(
                this, call, [this, cutOff, done, failed, situation](work::Call<void> &ended) {
                    if (const std::exception_ptr error = ended.error()) {
                        show(changedSince(error)
                                     ? u"“%1”在此之后又被改过，没有动它；原来的内容仍另存在 %2。"_s
                                               .arg(shown(cutOff.file), shown(cutOff.kept))
                                     : failed.arg(shown(cutOff.file),
                                                  messageOf(error, cutOff.file, situation),
                                                  shown(cutOff.kept)),
                             {});
                        return;
                    }
                    if (!done.isEmpty() && m_bar)
                        m_bar->ShowResult(DoneKind, done);
                    offerNext();
                });
    }

    QPointer<TNoticeBar> m_bar;
    std::deque<savejournal::CutOff> m_left;
};

} // namespace

void OfferCutOffSaves(TNoticeBar *bar)
{
    auto call = std::make_shared<work::Call<savejournal::Found>>(
            std::string("state folder"), [] { return savejournal::recover(); });
    work::whenEnded<savejournal::Found>(bar, call, [bar](work::Call<savejournal::Found> &ended) {
        if (ended.error())
            return;
        savejournal::Found found = ended.take();
        if (!found.setAside.empty()) {
            // Said once; the journals stay where they are for the user.
            QStringList names;
            for (const std::string &name : found.setAside)
                names.append(shown(name));
            QString text = u"有 %1 份保存记录无法核对，已改名保留在 %2：%3，没有改动任何文件。"_s
                                   .arg(found.setAside.size())
                                   .arg(shown(statefolder::path()), names.join(u"、"_s));
            for (const std::string &kept : found.setAsideKept)
                text += u"\n其中 %1 的开头是保存前原来的内容，后面附有记录。"_s.arg(shown(kept));
            bar->ShowNotice(SetAsideKind, text, {});
        }
        if (found.torn.empty())
            return;
        (new Offers(bar, std::move(found.torn)))->offerNext();
    });
}

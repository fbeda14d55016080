// SPDX-License-Identifier: MIT
#include "CutOffSaves.h"

#include "Call.h"
#include "FileNames.h"
#include "NoticeBar.h"
#include "SaveRecovery.h"
#include "TextFile.h"
#include "Waiting.h"

#include <QPointer>

#include <deque>
#include <memory>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString Kind = u"cut-off-save"_s;
const QString DoneKind = u"cut-off-save-done"_s;

// A path as the bar shows it, its lines breaking in it only after a "/".
QString shown(const std::string &path)
{
    return TNoticeBar::Path(
            filenames::displayPath(filenames::fromBytes(QByteArray::fromStdString(path))));
}

// The English message of what a call threw, as a file's error box says it.
QString messageOf(const std::exception_ptr &error, const std::string &path)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return TextFile::systemError(e.code().value(),
                                     filenames::fromBytes(QByteArray::fromStdString(path)))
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
    Offers(TNoticeBar *bar, std::vector<saverecovery::CutOff> torn)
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
        const saverecovery::CutOff cutOff = m_left.front();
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

    void restore(const saverecovery::CutOff &cutOff)
    {
        run(
                cutOff, [cutOff] { saverecovery::restore(cutOff); },
                u"“%1”原来的内容已恢复。"_s.arg(shown(cutOff.file)),
                u"没能恢复“%1”原来的内容：%2\n原来的内容仍另存在 %3。"_s);
    }

    void keep(const saverecovery::CutOff &cutOff)
    {
        run(
                cutOff, [cutOff] { saverecovery::keep(cutOff); }, QString(),
                u"没能删除“%1”另存的原来内容：%2\n它仍在 %3。"_s);
    }

    // Runs the choice off the GUI thread, then says how it went: a failure
    // stays until closed, and closing it moves on to the next file.
    void run(const saverecovery::CutOff &cutOff, std::function<void()> work, const QString &done,
             const QString &failed)
    {
        auto call = std::make_shared<work::Call<void>>(cutOff.file, std::move(work));
        work::whenEnded<void>(this, call, [this, cutOff, done, failed](work::Call<void> &ended) {
            if (const std::exception_ptr error = ended.error()) {
                show(changedSince(error)
                             ? u"“%1”在此之后又被改过，没有动它；原来的内容仍另存在 %2。"_s.arg(
                                     shown(cutOff.file), shown(cutOff.kept))
                             : failed.arg(shown(cutOff.file), messageOf(error, cutOff.file),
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
    std::deque<saverecovery::CutOff> m_left;
};

} // namespace

void OfferCutOffSaves(TNoticeBar *bar)
{
    auto call = std::make_shared<work::Call<saverecovery::Found>>(
            std::string("state folder"), [] { return saverecovery::recover(); });
    work::whenEnded<saverecovery::Found>(bar, call, [bar](work::Call<saverecovery::Found> &ended) {
        if (ended.error())
            return;
        saverecovery::Found found = ended.take();
        if (found.torn.empty())
            return;
        (new Offers(bar, std::move(found.torn)))->offerNext();
    });
}

// SPDX-License-Identifier: MIT
#include "Application.h"

#include "Forms.h"
#include "SysUtils.h"
#include "Waiting.h"

#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QSemaphore>
#include <QThreadPool>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <pthread.h>

TApplication *Application = nullptr;

namespace {

// Qt 6.4's raster engine splits a fill of many spans (a dialog's header
// lines, a large rectangle) across QThreadPool::globalInstance() and waits
// on a semaphore for every part (QT_THREAD_PARALLEL_FILLS in
// qdrawhelper.cpp); image conversion and smooth scaling do the same. A part
// handed to a thread the pool could not start (a process at its thread
// limit) never runs, and the GUI thread waits for it for ever. So the
// pool's threads are started when the program starts and kept for good
// (they never expire), and the pool never needs a new one to paint; where
// not one can be started, the pool is not offered to Qt's painting at all,
// which then fills in place, as it does without threads.
std::atomic<bool> paintInPlace {false};

QThreadPool *qtsGlobalPool()
{
    using Instance = QThreadPool *(*)();
    static const auto real =
            reinterpret_cast<Instance>(::dlsym(RTLD_NEXT, "_ZN11QThreadPool14globalInstanceEv"));
    return real ? real() : nullptr;
}

bool threadCanStart()
{
    pthread_t thread;
    if (::pthread_create(
                &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr)
        != 0)
        return false;
    ::pthread_join(thread, nullptr);
    return true;
}

void keepPaintingThreads()
{
    QThreadPool *pool = qtsGlobalPool();
    if (!pool || !threadCanStart()) {
        paintInPlace = true;
        return;
    }
    pool->setExpiryTimeout(-1);
    // Each part waits until all have started, so that each has a thread.
    const int wanted = pool->maxThreadCount();
    const auto running = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < wanted; ++i)
        pool->start([running, release] {
            running->release();
            release->acquire();
        });
    // A thread that could not be started failed in start(); one that did
    // runs at once.
    int started = 0;
    while (started < wanted && running->tryAcquire(1, 1000))
        ++started;
    release->release(wanted);
    if (started == 0)
        paintInPlace = true;
    else if (started < wanted)
        pool->setMaxThreadCount(started);
}

} // namespace

// Qt's own painting asks for the pool here (the program's definition comes
// before Qt Core's, which it calls): none where no thread could be had.
QThreadPool *QThreadPool::globalInstance()
{
    if (paintInPlace.load(std::memory_order_relaxed))
        return nullptr;
    return qtsGlobalPool();
}

TApplication::TApplication(int &argc, char **argv) : m_app(argc, argv)
{
    Application = this;
    m_title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // A FIFO's reader that quits, or a file-size limit, then fails a save
    // with an error box instead of ending the program with the document.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the main form's closing ends the program, not the last window's.
    QApplication::setQuitOnLastWindowClosed(false);
    keepPaintingThreads();
    work::watchForQuit();
}

TApplication::~TApplication()
{
    // Forms go in the reverse order of their creation, the main form last.
    for (qsizetype i = m_forms.size() - 1; i >= 0; --i)
        delete m_forms.at(i);
    Application = nullptr;
}

void TApplication::Initialize()
{
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    // The descriptions ask for faces a Linux desktop does not have; these
    // installed fonts draw them (fonts-arphic-ukai, fonts-wqy-microhei).
    const QStringList cjkSans {QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitution(QStringLiteral("楷体_GB2312"), QStringLiteral("AR PL UKai CN"));
    QFont::insertSubstitution(QStringLiteral("华文行楷"), QStringLiteral("AR PL UKai CN"));
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), cjkSans.first()});
    // Menus and dialogs keep the desktop's font; where it has no Chinese, a
    // plain sans face draws it rather than whatever fontconfig finds first.
    QFont desktop = QApplication::font();
    desktop.setFamilies(QStringList {desktop.family()} + cjkSans);
    QApplication::setFont(desktop);
}

void TApplication::adopt(TForm *form)
{
    form->loadDescription();
    m_forms.removeIf([](const QPointer<TForm> &kept) { return kept.isNull(); });
    m_forms.append(form);
    if (!m_mainForm)
        m_mainForm = form;
}

TForm *TApplication::MainForm() const
{
    return m_mainForm;
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    work::mainLoopStarts();
    const int result = QApplication::exec();
    work::mainLoopEnded();
    return result;
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
}

void TApplication::Dispatch(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        text = e.Message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    // The full stop ends the platform's text, the first line; an explanation
    // on the lines below it keeps its own punctuation.
    const qsizetype end =
            text.indexOf(QLatin1Char('\n')) < 0 ? text.size() : text.indexOf(QLatin1Char('\n'));
    if (end > 0 && text.at(end - 1) > QLatin1Char('.'))
        text.insert(end, QLatin1Char('.'));

    // A save that the program's end cancelled, and that could not put the
    // old file back, has no window left to say so.
    if (work::quitting()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(m_title), qPrintable(text));
        return;
    }
    TMessageBox(QMessageBox::Critical, m_title, text).exec();
}

int TApplication::MessageBox(const QString &Text, const QString &Caption, unsigned Flags)
{
    const bool yesNo = (Flags & 0x000F) == MB_YESNO;
    const QMessageBox::Icon icon =
            (Flags & 0x00F0) == MB_ICONWARNING ? QMessageBox::Warning : QMessageBox::NoIcon;
    TMessageBox box(icon, Caption, Text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
        box.setDefaultButton((Flags & 0x0F00) == MB_DEFBUTTON2 ? QMessageBox::No
                                                               : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return yesNo ? IDNO : IDOK;
    }
}

QWidget *TApplication::BoxOwner() const
{
    for (const QPointer<TForm> &form : m_forms) {
        if (form && form->isVisible() && !form->isMinimized()
            && form->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return form;
    }
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (m_mainForm && m_mainForm->isVisible())
        return m_mainForm;
    return nullptr;
}

namespace {

QString withLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

TMessageBox::TMessageBox(QMessageBox::Icon icon, const QString &title, const QString &message,
                         QMessageBox::StandardButtons buttons)
    : QMessageBox(icon, title, withLineBreaks(message), buttons,
                  Application ? Application->BoxOwner() : QApplication::activeWindow()),
      m_message(message)
{
    setTextFormat(Qt::PlainText);
}

void ShowMessage(const QString &message)
{
    TMessageBox(QMessageBox::NoIcon, Application ? Application->Title() : QString(), message)
            .exec();
}

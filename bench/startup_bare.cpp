// SPDX-License-Identifier: MIT
// The yardstick for start-up: a plain Qt main window with what Penlark's shows
// (the same menus, toolbar images, captions and fonts, a text area holding a
// line of Chinese, a two-panel status bar). The first-paint probe is linked in
// beside it. With --clock, its second panel shows the date and time, a
// second at a time, as Penlark's does: the yardstick for an idle minute.
#include <QAction>
#include <QDateTime>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The faces Penlark's descriptions come out as: the desktop's font with a
    // Chinese sans behind it, a bold sans for the window, a Kai face for text.
    QFont desktop = QApplication::font();
    desktop.setFamilies({desktop.family(), u"WenQuanYi Micro Hei"_s});
    QApplication::setFont(desktop);

    QMainWindow window;
    window.setWindowTitle(u"Penlark"_s);
    window.setWindowIcon(QIcon(u":/resources/images/penlark-32.png"_s));
    QFont windowFont;
    windowFont.setFamilies({u"DejaVu Sans"_s, u"WenQuanYi Micro Hei"_s});
    windowFont.setPixelSize(11);
    windowFont.setBold(true);
    window.setFont(windowFont);

    const QList<QPair<QString, QStringList>> menus {
            {u"文件(&F)"_s,
             {u"打开(&O)"_s, u"新建(&N)"_s, u"保存(&S)"_s, u"另存为(&A)"_s, u"退出(&X)"_s}},
            {u"编辑(&E)"_s,
             {u"剪切(&T)"_s, u"复制(&C)"_s, u"粘贴(&P)"_s, u"查找(&F)"_s, u"替换(&G)"_s,
              u"全选(&A)"_s}},
            {u"格式(&O)"_s,
             {u"文本字体(&F)"_s, u"字数统计(&W)"_s, u"字体放大(&B)"_s, u"字体缩小(&S)"_s,
              u"背景颜色(&C)"_s}},
            {u"帮助(&H)"_s, {u"联系作者Vorel(&E)"_s, u"关于penlark(&G)"_s}},
    };
    for (const auto &[title, items] : menus) {
        QMenu *menu = window.menuBar()->addMenu(title);
        for (const QString &item : items)
            menu->addAction(item);
    }

    const QStringList hints {
            u"新建"_s,     u"打开"_s,     u"保存"_s,     u"查找指定文本"_s, u"替换指定文本"_s,
            u"剪切"_s,     u"复制"_s,     u"粘贴"_s,     u"撤销"_s,         u"字数统计"_s,
            u"字体放大"_s, u"字体缩小"_s, u"背景颜色"_s, u"关于Penlark"_s,  u"联系作者Vorel"_s};
    QToolBar *toolBar = window.addToolBar(u"ToolBar1"_s);
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(16, 16));
    for (int i = 0; i < hints.size(); ++i) {
        if (i == 3 || i == 5 || i == 9 || i == 13)
            toolBar->addSeparator();
        QAction *action = toolBar->addAction(
                QIcon(u":/resources/images/tb%1.png"_s.arg(i, 2, 10, QLatin1Char('0'))), hints[i]);
        action->setToolTip(hints[i]);
    }

    auto *edit = new QPlainTextEdit;
    QFont kai(u"AR PL UKai CN"_s);
    kai.setPixelSize(14);
    edit->setFont(kai);
    edit->setPlainText(u"这是一行中文，让两个窗口载入同样的字体。"_s);
    window.setCentralWidget(edit);

    window.statusBar()->addWidget(new QLabel(u"当前操作："_s), 0);
    auto *clock = new QLabel(u"系统时间："_s);
    window.statusBar()->addWidget(clock, 1);
    QTimer ticks;
    if (app.arguments().contains(u"--clock"_s)) {
        QObject::connect(&ticks, &QTimer::timeout, clock, [clock] {
            clock->setText(u"系统时间：["_s
                           + QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s) + u']');
        });
        ticks.start(1000);
    }

    window.resize(536, 301 + window.menuBar()->sizeHint().height());
    window.show();
    return QApplication::exec();
}

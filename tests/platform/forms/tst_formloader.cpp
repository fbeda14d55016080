// SPDX-License-Identifier: MIT
// The description reader and binder: what a good description builds, and the
// one clear message, with file, line and name, for each kind of fault.
#include "Application.h"
#include "FormLoader.h"
#include "FormReader.h"
#include "Forms.h"
#include "Menus.h"
#include "StatusBar.h"
#include "SysUtils.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// TTestForm is the target that the loading tests fill from a description: its properties name the
// components to be bound, and two of its slots log their calls so that a test can compare the
// order of events. One sample text, good, is written to a numbered file and passed to
// FormLoader::load; the fault rows first change one fragment of it and then expect an exception.
// The string rows need neither file nor form and hand a small text straight to parseDescription.
class TTestForm : public TForm
{
    Q_OBJECT
    Q_PROPERTY(TMenuItem *Item1 MEMBER Item1)
    Q_PROPERTY(TStatusBar *Bar MEMBER Bar)

public:
    TMenuItem *Item1 = nullptr;
    TStatusBar *Bar = nullptr;
    QStringList calls;
    // Stays set until the test clears it: Item1Click reads it but does not reset it.
    bool failNext = false;

public slots:
    void Item1Click(QObject *Sender)
    {
        // Logged before the throw, so a click that fails still counts.
        calls.append(Sender->objectName());
        if (failNext)
            throw Exception(u"File not found"_s);
    }
    // Has a second parameter that Item1Click lacks, so binding it to OnClick must be refused
    // although the name exists.
    void WrongShape(QObject *Sender, bool &CanClose)
    {
        Q_UNUSED(Sender);
        Q_UNUSED(CanClose);
    }
    void FormCreate(QObject *) { calls.append(u"FormCreate"_s); }
};

class tst_FormLoader : public QObject
{
    Q_OBJECT

private slots:
    void builds();
    void strings_data();
    void strings();
    void faults_data();
    void faults();
    void handlerErrorsReachTheErrorHandler();

private:
    QString write(const QByteArray &text);
    QTemporaryDir m_dir;
    int m_files = 0;
};

static const QByteArray good = R"(// a comment
object TestForm: TTestForm
  Caption = 'Test'#13'form'
  Left = 10
  Top = -5
  Color = $00FF8000
  Font.Height = -12
  Font.Style = [fsBold, fsItalic]
  Menu = Menu1
  OnCreate = FormCreate
  object Menu1: TMainMenu
    object Top1: TMenuItem
      Caption = 'Top'
      object Item1: TMenuItem
        Caption = 'It''s &one'
        OnClick = Item1Click
      end
    end
  end
  object Bar: TStatusBar
    Height = 21
    Align = alBottom
    Panels = <
      item
        Text = 'left'
        Width = 100
      end
      item
        Text = 'right'
      end>
  end
end
)";

QString tst_FormLoader::write(const QByteArray &text)
{
    // The counter gives each call its own name, form1.dfm, form2.dfm and so on, so no test reads
    // the text of another.
    const QString name = m_dir.filePath(u"form%1.dfm"_s.arg(++m_files));
    QFile file(name);
    // A short write is fatal too. The QFile closes when the function returns, so the text is
    // flushed before the caller loads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(name));
    return name;
}

void tst_FormLoader::builds()
{
    TTestForm form;
    FormLoader::load(&form, write(good));
    QCOMPARE(form.objectName(), u"TestForm"_s);
    QCOMPARE(form.Caption(), u"Test\rform"_s);
    QCOMPARE(form.Left(), 10);
    QCOMPARE(form.Top(), -5);
    // $00BBGGRR
    QCOMPARE(form.Color(), QColor(0x00, 0x80, 0xFF));
    QCOMPARE(form.Font().Height, -12);
    QCOMPARE(form.Font().Style, Vcl::fsBold | Vcl::fsItalic);
    // The item lies two objects below the form's own level, yet the form's field has to point to
    // it.
    QVERIFY(form.Item1);
    QCOMPARE(form.Item1->text(), u"It's &one"_s);
    QVERIFY(form.Bar);
    QCOMPARE(form.Bar->PanelCount(), 2);
    QCOMPARE(form.Bar->Panels(0)->Text(), u"left"_s);
    QCOMPARE(form.Bar->Panels(0)->width(), 100);
    QCOMPARE(form.Bar->Panels(1)->Text(), u"right"_s);
    QVERIFY(form.Menu());
    QCOMPARE(form.menuBar(), form.Menu()->menuBar());
    // OnCreate runs once the window is built; events reach their handlers.
    QCOMPARE(form.calls, QStringList {u"FormCreate"_s});
    form.Item1->trigger();
    QCOMPARE(form.calls, (QStringList {u"FormCreate"_s, u"Item1"_s}));
}

void tst_FormLoader::strings_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QByteArray("'abc'") << u"abc"_s;
    QTest::newRow("doubled quote") << QByteArray("'a''b'") << u"a'b"_s;
    // Adjacent pieces join into one value: a, two carriage returns, b.
    QTest::newRow("character codes") << QByteArray("'a'#13#13'b'") << u"a\r\rb"_s;
    QTest::newRow("code alone") << QByteArray("#9") << u"\t"_s;
    QTest::newRow("Chinese") << QByteArray("'当前操作：'") << u"当前操作："_s;
    // QCOMPARE holds a null and an empty QString equal, so this row accepts either.
    QTest::newRow("empty") << QByteArray("''") << QString();
}

void tst_FormLoader::strings()
{
    QFETCH(QByteArray, literal);
    QFETCH(QString, value);
    // The reader takes the unknown class B without complaint, since it only returns the tree;
    // class names are checked when a form is loaded.
    const DfmObject root =
            parseDescription(u"x.dfm"_s, "object A: B\n  Caption = " + literal + "\nend\n");
    QCOMPARE(root.properties.size(), 1);
    QCOMPARE(root.properties.at(0).value.kind, DfmValue::String);
    QCOMPARE(root.properties.at(0).value.string, value);
}

// In each row, from is replaced by to in the sample, line is where the message must point, and
// names is a word it must contain.
void tst_FormLoader::faults_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("names");

    QTest::newRow("misspelt class") << QByteArray("Bar: TStatusBar")
                                    << QByteArray("Bar: TStatusBaar") << 20 << u"TStatusBaar"_s;
    QTest::newRow("misspelt property")
            << QByteArray("Caption = 'Top'") << QByteArray("Captoin = 'Top'") << 13 << u"Captoin"_s;
    QTest::newRow("misspelt part of a property")
            << QByteArray("Font.Height") << QByteArray("Font.Hieght") << 7 << u"Font.Hieght"_s;
    QTest::newRow("misspelt handler") << QByteArray("OnClick = Item1Click")
                                      << QByteArray("OnClick = Item1Clik") << 16 << u"Item1Clik"_s;
    QTest::newRow("handler of the wrong shape")
            << QByteArray("OnClick = Item1Click") << QByteArray("OnClick = WrongShape") << 16
            << u"WrongShape"_s;
    QTest::newRow("unknown value")
            << QByteArray("alBottom") << QByteArray("alBotom") << 22 << u"alBotom"_s;
    QTest::newRow("unknown set member")
            << QByteArray("fsItalic]") << QByteArray("fsItalik]") << 8 << u"fsItalik"_s;
    // The message is checked for the property's name, not for the bad value clMauve.
    QTest::newRow("unknown colour")
            << QByteArray("$00FF8000") << QByteArray("clMauve") << 6 << u"Color"_s;
    QTest::newRow("string for a number")
            << QByteArray("Left = 10") << QByteArray("Left = '10'") << 4 << u"Left"_s;
    QTest::newRow("unknown component")
            << QByteArray("Menu = Menu1") << QByteArray("Menu = Menu2") << 9 << u"Menu2"_s;
    QTest::newRow("component of the wrong class")
            << QByteArray("Menu = Menu1") << QByteArray("Menu = Bar") << 9 << u"Bar"_s;
    // A component without a field is allowed, as Menu1 and Top1 show, so Bax is no fault. The Bar
    // property left unfilled is one, and it is reported at the form's own line.
    QTest::newRow("field without a component")
            << QByteArray("object Bar:") << QByteArray("object Bax:") << 2 << u"Bar"_s;
    QTest::newRow("wrong form class") << QByteArray("TestForm: TTestForm")
                                      << QByteArray("TestForm: TForm9") << 2 << u"TForm9"_s;
    QTest::newRow("unknown panel property")
            << QByteArray("Text = 'right'") << QByteArray("Txet = 'right'") << 23 << u"Txet"_s;
    QTest::newRow("unterminated string") << QByteArray("'Test'#13'form'")
                                         << QByteArray("'Test#13form") << 3 << u"unterminated"_s;
    QTest::newRow("missing end") << QByteArray("  end\nend\n") << QByteArray("  end\n") << 32
                                 << u"end"_s;
    QTest::newRow("duplicate name")
            << QByteArray("object Top1:") << QByteArray("object Item1:") << 14 << u"Item1"_s;
}

void tst_FormLoader::faults()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, line);
    QFETCH(QString, names);

    QByteArray text = good;
    const qsizetype at = text.lastIndexOf(from);
    // Stops a row whose fragment is no longer in the sample, which would otherwise load an
    // unchanged text.
    QVERIFY2(at >= 0, from.constData());
    text.replace(at, from.size(), to);
    const QString file = write(text);

    TTestForm form;
    try {
        FormLoader::load(&form, file);
        QFAIL("the fault was not found");
    } catch (const EDescriptionError &e) {
        const QString where = u"%1:%2: "_s.arg(file).arg(line);
        QVERIFY2(e.Message().startsWith(where), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(names), qPrintable(e.Message()));
    }
}

void tst_FormLoader::handlerErrorsReachTheErrorHandler()
{
    TTestForm form;
    FormLoader::load(&form, write(good));
    form.failNext = true;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Queued before trigger(), which does not return until the box is closed: the timer fires in
    // the box's own event loop, copies what it shows and presses OK. Without it the test would
    // hang there.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    form.Item1->trigger();
    // The handler ended, the error was shown, and the program goes on.
    QCOMPARE(shown, u"File not found."_s);
    QCOMPARE(icon, QMessageBox::Critical);
    form.failNext = false;
    form.Item1->trigger();
    // FormCreate, the click that failed and the click that worked.
    QCOMPARE(form.calls.size(), 3);
}

int main(int argc, char *argv[])
{
    // Constructed before the test object and destroyed after it, because widgets need an
    // application object for as long as they live.
    TApplication application(argc, argv);
    tst_FormLoader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formloader.moc"

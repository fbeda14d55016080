// SPDX-License-Identifier: MIT
#include "FontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The colours the common dialog offers, in its order.
struct NamedColor
{
    // UTF-16 text, turned into a QString only when the colour list is filled.
    const char16_t *name;
    // Written as 0xRRGGBB with the alpha byte left at zero. QColor::fromRgb ignores that byte and
    // gives an opaque colour, so 0x000000 is solid black.
    QRgb rgb;
};
constexpr NamedColor namedColors[] = {
        {u"黑色", 0x000000},   {u"褐红色", 0x800000}, {u"绿色", 0x008000},   {u"橄榄色", 0x808000},
        {u"深蓝色", 0x000080}, {u"紫色", 0x800080},   {u"深青色", 0x008080}, {u"灰色", 0x808080},
        {u"银色", 0xC0C0C0},   {u"红色", 0xFF0000},   {u"酸橙色", 0x00FF00}, {u"黄色", 0xFFFF00},
        {u"蓝色", 0x0000FF},   {u"紫红色", 0xFF00FF}, {u"水绿色", 0x00FFFF}, {u"白色", 0xFFFFFF},
};

// Styles in the list's order: regular, italic, bold, bold italic.
const Vcl::TFontStyles styleFlags[] = {{}, Vcl::fsItalic, Vcl::fsBold, Vcl::fsBold | Vcl::fsItalic};

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than the size given, so 15 by
    // 11 puts the outline on the outermost pixels of the 16 by 12 pixmap.
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

} // namespace

QStringList FontDialog::familyNames()
{
    QStringList names = QFontDatabase::families();
    for (const QString &own : {u"楷体_GB2312"_s, u"华文行楷"_s, u"MS Sans Serif"_s}) {
        if (!names.contains(own))
            names.append(own);
    }
    // Sorting comes after the additions, so that the program's own names fall among the installed
    // ones instead of at the end.
    names.sort(Qt::CaseInsensitive);
    return names;
}

// Fills every control from `font` first and connects the signals last, so that setting the
// starting values runs no handler. One call of updateSample() at the end then draws the first
// sample.
FontDialog::FontDialog(const Vcl::TFont &font, int ppi, QWidget *parent)
    : QDialog(parent), m_ppi(ppi), m_initial(font)
{
    setWindowTitle(u"字体"_s);

    m_families = new QListWidget;
    m_families->addItems(familyNames());
    m_styles = new QListWidget;
    // font() uses the selected row as an index into styleFlags, so these names must stay in that
    // array's order.
    m_styles->addItems({u"常规"_s, u"斜体"_s, u"粗体"_s, u"粗斜体"_s});
    m_sizeEdit = new QLineEdit;
    // While typing, the validator still lets through unfinished text such as an empty field or a
    // lone minus sign; font() has to cope with those.
    m_sizeEdit->setValidator(new QIntValidator(-999, 999, m_sizeEdit));
    m_sizes = new QListWidget;
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        m_sizes->addItem(QString::number(size));

    m_strikeOut = new QCheckBox(u"删除线(&K)"_s);
    m_underline = new QCheckBox(u"下划线(&U)"_s);
    m_colors = new QComboBox;
    for (const NamedColor &c : namedColors)
        m_colors->addItem(swatch(QColor::fromRgb(c.rgb)), QString::fromUtf16(c.name),
                          QColor::fromRgb(c.rgb));
    // A colour outside the table gets a row of its own, so that accepting the dialog untouched
    // gives it back. With 16 named colours, that row is index 16.
    int colorIndex = m_colors->findData(font.Color);
    if (colorIndex < 0) {
        m_colors->addItem(swatch(font.Color), u"自定义"_s, font.Color);
        colorIndex = m_colors->count() - 1;
    }
    m_colors->setCurrentIndex(colorIndex);

    auto *effects = new QGroupBox(u"效果"_s);
    auto *effectsLayout = new QVBoxLayout(effects);
    effectsLayout->addWidget(m_strikeOut);
    effectsLayout->addWidget(m_underline);
    auto *colorLabel = new QLabel(u"颜色(&C):"_s);
    colorLabel->setBuddy(m_colors);
    effectsLayout->addWidget(colorLabel);
    effectsLayout->addWidget(m_colors);

    m_sample = new QLabel(u"AaBbYyZz 中文字体"_s);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setMinimumSize(180, 60);
    auto *sampleBox = new QGroupBox(u"示例"_s);
    auto *sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(m_sample);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *familyLabel = new QLabel(u"字体(&F):"_s);
    familyLabel->setBuddy(m_families);
    auto *styleLabel = new QLabel(u"字形(&Y):"_s);
    styleLabel->setBuddy(m_styles);
    auto *sizeLabel = new QLabel(u"大小(&S):"_s);
    sizeLabel->setBuddy(m_sizeEdit);

    auto *grid = new QGridLayout(this);
    grid->addWidget(familyLabel, 0, 0);
    grid->addWidget(styleLabel, 0, 1);
    grid->addWidget(sizeLabel, 0, 2);
    // The face and style lists span two rows, level with the size field and the size list below
    // it.
    grid->addWidget(m_families, 1, 0, 2, 1);
    grid->addWidget(m_styles, 1, 1, 2, 1);
    grid->addWidget(m_sizeEdit, 1, 2);
    grid->addWidget(m_sizes, 2, 2);
    grid->addWidget(effects, 3, 0);
    grid->addWidget(sampleBox, 3, 1, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 3);
    m_families->setMinimumWidth(220);
    m_styles->setMaximumWidth(110);
    m_sizeEdit->setMaximumWidth(80);
    m_sizes->setMaximumWidth(80);
    grid->setColumnStretch(0, 1);

    selectFamily(font.Name);
    // Strike-out and underline are masked off, since the comparison below is for equality: bold
    // with underline becomes plain bold and selects row 2.
    const Vcl::TFontStyles style = font.Style & (Vcl::fsBold | Vcl::fsItalic);
    for (int i = 0; i < 4; ++i) {
        if (styleFlags[i] == style)
            m_styles->setCurrentRow(i);
    }
    m_sizeEdit->setText(QString::number(font.Size(ppi)));
    // textEdited reports only the user's typing, never setText(), so the size list has to be
    // matched by hand here.
    selectSize(m_sizeEdit->text());
    m_strikeOut->setChecked(font.Style.testFlag(Vcl::fsStrikeOut));
    m_underline->setChecked(font.Style.testFlag(Vcl::fsUnderline));

    // What counts in the lists is the selected row, not the current one: a
    // list that gets the focus without a current row makes its first row
    // current, and tabbing through the dialog must change nothing.
    connect(m_sizes, &QListWidget::itemSelectionChanged, this, [this] {
        // Setting the text emits textChanged, which redraws the sample, but not textEdited, so
        // selectSize() is not called back from here.
        const QList<QListWidgetItem *> selected = m_sizes->selectedItems();
        if (!selected.isEmpty())
            m_sizeEdit->setText(selected.first()->text());
    });
    connect(m_sizeEdit, &QLineEdit::textEdited, this, &FontDialog::selectSize);
    for (QListWidget *list : {m_families, m_styles})
        connect(list, &QListWidget::itemSelectionChanged, this, &FontDialog::updateSample);
    connect(m_sizeEdit, &QLineEdit::textChanged, this, &FontDialog::updateSample);
    connect(m_strikeOut, &QCheckBox::toggled, this, &FontDialog::updateSample);
    connect(m_underline, &QCheckBox::toggled, this, &FontDialog::updateSample);
    connect(m_colors, &QComboBox::currentIndexChanged, this, &FontDialog::updateSample);
    updateSample();
}

void FontDialog::selectFamily(const QString &name)
{
    // MatchFixedString ignores case. When no face matches, no row is selected and font() keeps the
    // name it was given.
    const QList<QListWidgetItem *> found = m_families->findItems(name, Qt::MatchFixedString);
    if (!found.isEmpty())
        m_families->setCurrentItem(found.first());
}

void FontDialog::selectSize(const QString &size)
{
    // The list follows the size typed, without writing it back.
    const QSignalBlocker blocker(m_sizes);
    // The whole text must match: "12" selects the fifth row, while "13" clears the selection and
    // still counts as the size.
    const QList<QListWidgetItem *> found = m_sizes->findItems(size, Qt::MatchExactly);
    if (found.isEmpty())
        m_sizes->clearSelection();
    else
        m_sizes->setCurrentItem(found.first());
}

// Starts from the font passed in and overwrites only what the controls settle; a list without a
// selection, or a size that is not a number, leaves the initial value.
Vcl::TFont FontDialog::font() const
{
    Vcl::TFont font = m_initial;
    const QList<QListWidgetItem *> families = m_families->selectedItems();
    if (!families.isEmpty())
        font.Name = families.first()->text();
    bool ok = false;
    const int size = m_sizeEdit->text().toInt(&ok);
    if (ok)
        font.SetSize(size, m_ppi);
    const QModelIndexList styles = m_styles->selectionModel()->selectedRows();
    Vcl::TFontStyles style = styles.isEmpty() ? m_initial.Style & (Vcl::fsBold | Vcl::fsItalic)
                                              : styleFlags[styles.first().row()];
    // `style` holds at most bold and italic at this point, so both effects come from the check
    // boxes alone.
    style.setFlag(Vcl::fsStrikeOut, m_strikeOut->isChecked());
    style.setFlag(Vcl::fsUnderline, m_underline->isChecked());
    font.Style = style;
    font.Color = m_colors->currentData().value<QColor>();
    return font;
}

void FontDialog::updateSample()
{
    // Goes through font(), so the sample shows what the caller would receive, fallbacks included.
    const Vcl::TFont chosen = font();
    m_sample->setFont(chosen.toQFont());
    QPalette palette = m_sample->palette();
    // QLabel draws its text in the WindowText role; the rest of the label's palette is kept.
    palette.setColor(QPalette::WindowText, chosen.Color);
    m_sample->setPalette(palette);
}

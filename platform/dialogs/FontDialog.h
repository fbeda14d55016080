// SPDX-License-Identifier: MIT
#pragma once

#include "Vcl.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

// The font dialog with effects, laid out as a Chinese desktop's common font
// dialog: face, style and size lists, strike-out, underline and colour, and a
// sample. Sizes are whole points at the screen's pixels per inch.
class FontDialog : public QDialog
{
    Q_OBJECT

public:
    FontDialog(const Vcl::TFont &font, int ppi, QWidget *parent);

    Vcl::TFont font() const;

    QListWidget *familyList() const { return m_families; }
    QListWidget *styleList() const { return m_styles; }
    QLineEdit *sizeEdit() const { return m_sizeEdit; }
    QListWidget *sizeList() const { return m_sizes; }
    QCheckBox *strikeOutBox() const { return m_strikeOut; }
    QCheckBox *underlineBox() const { return m_underline; }
    QComboBox *colorBox() const { return m_colors; }

    // The faces the program names, offered whether or not a font of that
    // name is installed (each is drawn by the font that substitutes for it).
    static QStringList familyNames();

private:
    void selectFamily(const QString &name);
    void selectSize(const QString &size);
    void updateSample();

    int m_ppi;
    Vcl::TFont m_initial;
    QListWidget *m_families;
    QListWidget *m_styles;
    QLineEdit *m_sizeEdit;
    QListWidget *m_sizes;
    QCheckBox *m_strikeOut;
    QCheckBox *m_underline;
    QComboBox *m_colors;
    QLabel *m_sample;
};

// SPDX-License-Identifier: MIT
#include "ContactBox.h"

#include "Application.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a dialog around a read-only field holding the address, which can be selected by hand or
// copied with a button. The constructor sets everything up; afterwards only the two button
// connections do any work.
ContactBox::ContactBox(const QString &address, QWidget *owner)
    : QDialog(owner), m_address(new QLineEdit(address, this)),
      m_copy(new QPushButton(QStringLiteral("复制地址"), this))
{
    setWindowTitle(Application ? Application->Title() : QString());
    auto *text = new QLabel(QStringLiteral("这台电脑上没有可以写邮件的程序。\n"
                                           "请用您自己的邮箱给作者写信，地址是："),
                            this);
    text->setObjectName(QStringLiteral("contactText"));
    text->setBuddy(m_address);
    m_address->setObjectName(QStringLiteral("contactAddress"));
    m_address->setReadOnly(true);
    m_address->setAccessibleName(QStringLiteral("作者的邮件地址"));
    // The field is at least as wide as the text plus 24 pixels, so an address 200 pixels wide gets
    // 224.
    m_address->setMinimumWidth(m_address->fontMetrics().horizontalAdvance(address) + 24);
    m_copy->setObjectName(QStringLiteral("contactCopy"));
    // Push buttons in a QDialog are auto-default; with that off, Enter is left to OK.
    m_copy->setAutoDefault(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // ActionRole emits neither accepted nor rejected, so the dialog stays open after copying; only
    // OK runs accept().
    buttons->addButton(m_copy, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_address->text());
        m_copy->setText(QStringLiteral("已复制"));
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_address);
    layout->addWidget(buttons);
    m_address->selectAll();
    m_address->setFocus();
}

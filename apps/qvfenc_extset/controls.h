// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Controls placed at fixed design places, as both windows of the program make them.

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <string>

namespace qvfenc_extset {

inline QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, const QFont* font = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (font) label->setFont(*font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

inline void SetText(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    label->adjustSize();
}

inline QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

}  // namespace qvfenc_extset

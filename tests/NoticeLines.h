// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Where the lines a notice was laid out in break at a place a Chinese reader
// would not accept, as "…前|后…" for each; empty when every break is
// acceptable. A line may end at a space, after a "/", after the punctuation
// that ends a phrase or closes, or before an opening bracket or quote; no
// line starts with closing punctuation, none ends with an opening one; in a
// path named in `paths`, a line ends only after a "/"; a line may end too
// before a position of `phrases` (where the text marks a phrase). `text` is
// the notice's text as shown, with its own line breaks; the lines must spell
// it out.
inline QString badBreaks(const QString &text, const QStringList &lines,
                         const QStringList &paths = {}, const QList<qsizetype> &phrases = {})
{
    const QString closing = QStringLiteral("，。；：、！？）”》,.;:!?)");
    const QString opening = QStringLiteral("（“《(");
    QStringList bad;
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (i > 0 && at < text.size() && text.at(at) == u'\n') {
            ++at;
        } else if (i > 0) {
            const QChar before = text.at(at - 1), after = text.at(at);
            bool fine = (before == u' ' || before == u'/' || closing.contains(before)
                         || opening.contains(after) || phrases.contains(at))
                    && !closing.contains(after) && !opening.contains(before);
            for (const QString &path : paths) {
                for (qsizetype p = text.indexOf(path); p >= 0; p = text.indexOf(path, p + 1)) {
                    if (at > p && at < p + path.size())
                        fine = before == u'/';
                }
            }
            if (!fine)
                bad << text.mid(std::max<qsizetype>(at - 4, 0), std::min<qsizetype>(at, 4)) + u'|'
                                + text.mid(at, 4);
        }
        if (text.mid(at, line.size()) != line)
            return QStringLiteral("the lines do not spell the text out at line %1: %2")
                    .arg(i)
                    .arg(line);
        at += line.size();
    }
    if (at != text.size())
        return QStringLiteral("the lines end before the text does");
    return bad.join(QStringLiteral(", "));
}

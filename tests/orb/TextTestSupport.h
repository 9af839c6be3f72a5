#pragma once

#include <QString>
#include <QStringList>

namespace pelu::test {

// `word` `times` over, a space between each two: text long enough to wrap or be cut.
inline QString repeated(const QString& word, int times) {
    QStringList words;
    for (int i = 0; i < times; ++i)
        words << word;
    return words.join(' ');
}

} // namespace pelu::test

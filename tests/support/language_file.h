#pragma once
// The language file a window reads from its program folder, written for a test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace gw::test {

inline void WriteLanguageFile(const QString& programFolder, const QByteArray& text) {
    QDir(programFolder).mkpath("Languages");
    QFile file(programFolder + "/Languages/Chinese.isl");
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

}  // namespace gw::test

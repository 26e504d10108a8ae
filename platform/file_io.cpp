#include "platform/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace orvel {

namespace {

std::string WhyNotCreated(const QString& path) {
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists()) return "a pasta não existe.";
    if (target.isDir()) return "já existe uma pasta com esse nome.";
    if (!folder.isWritable() || (target.exists() && !target.isWritable()))
        return "sem permissão para gravar nesse local.";
    return "não foi possível criar o arquivo.";
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    const QString name = QString::fromStdString(path);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return WhyNotCreated(name);
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.cancelWriting();
        return "falha na gravação (disco cheio?).";
    }
    if (!file.commit()) return "falha na gravação (disco cheio?).";
    return std::nullopt;
}

FileHead ReadFileHead(const std::string& path, size_t limit) {
    FileHead head;
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    QFile file(name);
    if (!info.exists()) {
        head.error = "o arquivo não existe.";
        return head;
    }
    if (info.isDir()) {
        head.error = "é uma pasta, não um arquivo.";
        return head;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        head.error = info.isReadable() ? "não foi possível abrir o arquivo." : "sem permissão para ler o arquivo.";
        return head;
    }
    head.bytes.resize(limit);
    qint64 got = 0;
    while (got < static_cast<qint64>(limit)) {
        const qint64 n = file.read(reinterpret_cast<char*>(head.bytes.data()) + got, static_cast<qint64>(limit) - got);
        if (n < 0) {
            head.error = "falha na leitura do arquivo.";
            head.bytes.clear();
            return head;
        }
        if (n == 0) break;
        got += n;
    }
    head.bytes.resize(static_cast<size_t>(got));
    head.size = std::max<uint64_t>(static_cast<uint64_t>(std::max<qint64>(file.size(), 0)), head.bytes.size());
    return head;
}

}  // namespace orvel

// O caminho escrito à mão com que os benchmarks comparam o serviço: uma instrução do SQLite,
// parâmetros ligados e cada coluna de cada linha lida, sem camada nenhuma no meio.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

#include <sqlite3.h>

#include <cstdio>

namespace bench {

// Passa pelas linhas já preparadas (e ligadas) de st, lendo cada coluna; o número de linhas.
inline qint64 LeLinhas(sqlite3_stmt* st) {
    qint64 n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                (void)sqlite3_column_text(st, c);
            else
                (void)sqlite3_column_int64(st, c);
        ++n;
    }
    return n;
}

// As linhas de uma instrução com os seus parâmetros (texto ou inteiro); -1 quando não prepara.
inline qint64 PassaLinhas(sqlite3* db, const char* sql, const QVariantList& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        return -1;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray b = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        }
    }
    const qint64 n = LeLinhas(st);
    sqlite3_finalize(st);
    return n;
}

} // namespace bench

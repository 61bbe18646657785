#pragma once
// Small helpers for the report engine's tests: result tables from literals, layouts from JSON
// fragments, texts of a rendered page.
#include "platform/report/Devices.h"
#include "platform/report/Engine.h"

#include <QProcess>
#include <QTemporaryDir>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace report_test {

// Little-endian bytes written by hand, as a peer would.
struct Bytes {
    QByteArray b;
    Bytes& u8(int v) {
        b.append(char(v));
        return *this;
    }
    Bytes& u16(quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
        return *this;
    }
    Bytes& u32(quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes& u64(quint64 v) {
        char x[8];
        qToLittleEndian(v, x);
        b.append(x, 8);
        return *this;
    }
    Bytes& f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    Bytes& varint(quint64 v) {
        while (v >= 0x80) {
            u8(int(v | 0x80) & 0xff);
            v >>= 7;
        }
        return u8(int(v));
    }
    Bytes& str(const QByteArray& s) {
        varint(quint64(s.size()));
        b.append(s);
        return *this;
    }
    Bytes& raw(const QByteArray& s) {
        b.append(s);
        return *this;
    }
};

inline std::shared_ptr<orm::ResultTable> table(const QStringList& columns,
                                               const std::vector<std::vector<QVariant>>& rows) {
    auto t = std::make_shared<orm::ResultTable>();
    for (const QString& c : columns) {
        orm::Column col;
        col.name = c;
        t->addColumn(col);
    }
    for (const auto& r : rows) {
        orm::ResultTable::Row& row = t->appendRow();
        for (size_t i = 0; i < r.size() && i < row.size(); ++i)
            row[i] = r[i];
    }
    return t;
}

// A layout document around the "report" object given as JSON text; the page is 100 mm wide and
// `height` mm high with 10 mm margins.
inline QByteArray layoutJson(const QString& reportJson, double height = 100, bool twoPass = true,
                             const QString& script = QString()) {
    QJsonObject page{{"width", 100},
                     {"height", height},
                     {"margins", QJsonObject{{"left", 10}, {"top", 10}, {"right", 10}, {"bottom", 10}}}};
    QJsonObject o{{"format", "vdesk-report-layout"}, {"version", 1}, {"page", page}, {"twoPass", twoPass}};
    if (!script.isEmpty())
        o["script"] = script;
    QJsonParseError err{};
    const QJsonDocument rep = QJsonDocument::fromJson(reportJson.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw std::runtime_error(("test layout: " + err.errorString()).toStdString());
    o["report"] = rep.object();
    return QJsonDocument(o).toJson();
}

inline report::Layout layout(const QString& reportJson, double height = 100, bool twoPass = true,
                             const QString& script = QString()) {
    return report::Layout::fromJson(layoutJson(reportJson, height, twoPass, script));
}

// Items of a page made by the named component.
inline std::vector<const report::Item*> itemsOf(const report::PageList& pl, int page,
                                                const QString& component) {
    std::vector<const report::Item*> out;
    for (const report::Item& it : pl.pages.at(size_t(page)).items)
        if (it.component == component)
            out.push_back(&it);
    return out;
}

inline QStringList textsOf(const report::PageList& pl, const QString& component) {
    QStringList out;
    for (int p = 0; p < pl.pageCount(); ++p)
        for (const report::Item* it : itemsOf(pl, p, component))
            out << it->text;
    return out;
}

// The pages as a PDF read back by pdftotext (-layout), pages first..last (1-based; 0: all).
inline QString pdfText(const report::PageList& pl, int first = 0, int last = 0) {
    QTemporaryDir dir;
    const QString file = dir.filePath("r.pdf");
    report::writePdf(pl, file);
    QStringList args{"-layout"};
    if (first > 0)
        args << "-f" << QString::number(first) << "-l" << QString::number(last > 0 ? last : first);
    QProcess p;
    p.start("pdftotext", args << file << "-");
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace report_test

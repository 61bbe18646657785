/*
 * Writes and reads values in matching pairs: what a BinaryWriter method appends, the BinaryReader
 * method of the same name takes back. The data carries no field names or types, so both sides must
 * make their calls in the same order. Writes obtain their space from grow; reads check that enough
 * bytes are left before taking them, and report bad input by throwing through fail.
 */
#pragma once
// The little-endian numbers, LEB128 counts and length-prefixed UTF-8 texts that the page list's
// binary form and the page stream are written in: a growing buffer to write them and a bounded
// cursor that reads them, refusing what runs past its end.
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QString>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace report::detail {

class BinaryWriter {
public:
    explicit BinaryWriter(qsizetype expected) { buf_.resize(std::max<qsizetype>(expected, 256)); }

    // Reserves n bytes at the end and returns where they start. The pointer holds only until the
    // next write, which may move the buffer. Doubling keeps repeated small writes cheap, and a
    // large one gets what it needs: 256 bytes in use plus 300 gives 556, not 512.
    char* grow(qsizetype n) {
        if (size_ + n > buf_.size())
            buf_.resize(std::max(buf_.size() * 2, size_ + n));
        char* p = buf_.data() + size_;
        size_ += n;
        return p;
    }
    void u8(quint8 v) { *grow(1) = char(v); }
    void u16(quint16 v) { qToLittleEndian(v, grow(2)); }
    void u32(quint32 v) { qToLittleEndian(v, grow(4)); }
    void u64(quint64 v) { qToLittleEndian(v, grow(8)); }
    void f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC
    // 02, and values below 128 take one byte.
    void varint(quint64 v) {
        while (v >= 0x80) {
            u8(quint8(v | 0x80));
            v >>= 7;
        }
        u8(quint8(v));
    }
    void bytes(const char* p, qsizetype n) {
        varint(quint64(n));
        if (n > 0)
            std::memcpy(grow(n), p, size_t(n));
    }
    void string(QStringView s) {
        // Short texts (nearly all of them) are encoded in place behind a one-byte length.
        const qsizetype most = s.size() * 3;
        // A UTF-16 unit needs at most three UTF-8 bytes, so up to 42 units (126 bytes) are sure to
        // fit a one-byte length; 43 could need 129 and take the path below.
        if (most < 0x80) {
            char* p = grow(1 + most);
            char* end = encoder_.appendToBuffer(p + 1, s);
            const qsizetype n = end - (p + 1);
            *p = char(n);
            // Gives back the unused reserve: five ASCII letters reserve 16 bytes, use 6 and return
            // 10.
            size_ -= most - n;
            return;
        }
        const QByteArray u = s.toUtf8();
        bytes(u.constData(), u.size());
    }
    // An absent colour takes one byte, a valid one five: the flag and 8-bit ARGB.
    void color(const QColor& c) {
        if (!c.isValid()) {
            u8(0);
            return;
        }
        u8(1);
        u32(c.rgba());
    }
    qsizetype size() const { return size_; }
    // Reaches bytes already written, pos counting from the start; like grow's pointer, it does not
    // survive a later write.
    char* at(qsizetype pos) { return buf_.data() + pos; }
    // Cuts off the spare room and hands the buffer over. size_ is not reset, so this must be the
    // last call on the writer.
    QByteArray take() {
        buf_.resize(size_);
        return std::move(buf_);
    }

private:
    QByteArray buf_;
    // Bytes in use; buf_ is usually longer, its tail being spare room.
    qsizetype size_ = 0;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

class BinaryReader {
public:
    // `format` names what is read in the errors ("page list: truncated").
    BinaryReader(const char* p, const char* end, const char* format = "page list")
        : p_(p), end_(end), format_(format) {}

    qsizetype left() const { return end_ - p_; }
    void need(qsizetype n) const {
        if (n < 0 || left() < n)
            fail("truncated");
    }
    quint8 u8() {
        need(1);
        return quint8(*p_++);
    }
    quint16 u16() {
        need(2);
        const quint16 v = qFromLittleEndian<quint16>(p_);
        p_ += 2;
        return v;
    }
    quint32 u32() {
        need(4);
        const quint32 v = qFromLittleEndian<quint32>(p_);
        p_ += 4;
        return v;
    }
    quint64 u64() {
        need(8);
        const quint64 v = qFromLittleEndian<quint64>(p_);
        p_ += 8;
        return v;
    }
    double f64() {
        const quint64 bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Refuses NaN and infinities, with what as the error text.
    double finite(const char* what) {
        const double v = f64();
        if (!std::isfinite(v))
            fail(what);
        return v;
    }
    quint64 varint() {
        quint64 v = 0;
        // At most ten bytes are read, for shifts 0 to 63; if the tenth still announces another,
        // the number is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = u8();
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        fail("a number runs too long");
    }
    // A count of elements that take at least minEach bytes each.
    qsizetype count(qsizetype minEach, const char* what) {
        // Bounding the count by the bytes left keeps a short input from announcing a huge list:
        // with 10 bytes left and minEach 4, 2 passes and 3 fails. Dividing avoids the overflow
        // that n * minEach could have. minEach must be above zero.
        const quint64 n = varint();
        if (n > quint64(left() / minEach))
            fail(what);
        return qsizetype(n);
    }
    // Reads a position in a list of the given size; an empty list accepts none.
    qsizetype index(size_t size, const char* what) {
        const quint64 i = varint();
        if (i >= size)
            fail(what);
        return qsizetype(i);
    }
    // The view points into the input without copying, so it is valid only while that memory lives;
    // string() makes a copy.
    QByteArrayView bytes() {
        const quint64 n = varint();
        if (n > quint64(left()))
            fail("truncated");
        const QByteArrayView v(p_, qsizetype(n));
        p_ += n;
        return v;
    }
    QString string() {
        const QByteArrayView v = bytes();
        return QString::fromUtf8(v);
    }
    QColor color() {
        switch (u8()) {
        case 0:
            return QColor();
        case 1:
            return QColor::fromRgba(u32());
        default:
            fail("a colour is neither absent nor ARGB");
        }
    }
    // Checks only the upper bound, so the enumerators must run from 0 to last without gaps.
    template <typename E> E enumeration(E last, const char* what) {
        const quint8 v = u8();
        if (v > quint8(last))
            fail(what);
        return E(v);
    }

    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string(format_) + ": " + what);
    }

private:
    const char* p_;
    const char* end_;
    const char* format_;
};

} // namespace report::detail

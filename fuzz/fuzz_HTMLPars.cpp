// THTMLParser sobre texto qualquer: nada pode quebrar, os itens respeitam suas regras e saem
// iguais aos de uma leitura direta, caractere a caractere, das mesmas regras.
#include "monitor/HTMLPars.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Um item na forma comparável: tipo, Name ou Line, Raw.
struct Item {
    bool tag;
    QString nome;
    QString raw;
    bool operator==(const Item&) const = default;
};

// The blanks that may follow "</script" for it to count as a closing tag; with this test
// "</scripts>" does not end a script.
bool Branco(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// As regras do tokenizador, lidas um caractere por vez.
QList<Item> Referencia(const QStringList& linhas) {
    QList<Item> r;
    QString text, tag, lastTag;
    bool isTag = false, comentario = false;
    int scripts = 0;
    // Where the next search for "</script" starts in tag; what lies before it was already searched
    // at an earlier '>'.
    qsizetype busca = 0;
    // Runs at each '<' outside a script and adds an item even when text is empty, so "<b><i>"
    // yields an empty text before each tag. Inside an open tag it does nothing, which makes "<a
    // <b>" a single tag "a b".
    auto emiteTexto = [&] {
        if (isTag)
            return;
        THTMLText t;
        t.setLine(text);
        r.append({false, t.Line(), t.Raw});
        text.clear();
    };
    auto emiteTag = [&] {
        isTag = false;
        THTMLTag t;
        t.setName(tag.trimmed());
        if (t.Name() == u"SCRIPT") {
            ++scripts;
            busca = 0;
        }
        if (scripts > 0 && t.Name() == u"/SCRIPT")
            --scripts;
        // lastTag holds the latest tag until its own closing tag clears it. While it is STYLE,
        // plain text is dropped.
        if (t.Name() == u'/' + lastTag)
            lastTag.clear();
        else if (t.Name() != lastTag)
            lastTag = t.Name();
        // Script content is collected in tag as if the tag were still open, so no text item comes
        // out of it.
        if (scripts > 0)
            isTag = true;
        tag.clear();
        r.append({true, t.Name(), t.Raw});
    };
    for (const QString& linha : linhas) {
        for (qsizetype i = 0; i < linha.size(); ++i) {
            const QChar c = linha[i];
            if (scripts > 0) {
                if (c == u'>') {
                    bool fechou = false;
                    // For "if(a>b)x</script>" the first '>' finds nothing and sets busca to 5. The
                    // last one finds k = 8, and removing 9 characters leaves "/script" as the tag,
                    // with the script body discarded.
                    for (qsizetype k = tag.indexOf(QLatin1String("</script"), busca, Qt::CaseInsensitive);
                         k >= 0; k = tag.indexOf(QLatin1String("</script"), k + 1, Qt::CaseInsensitive)) {
                        const qsizetype depois = k + 8;
                        if (depois == tag.size() || Branco(tag[depois]) || tag[depois] == u'/') {
                            tag.remove(0, k + 1);
                            emiteTag();
                            fechou = true;
                            break;
                        }
                    }
                    if (fechou)
                        continue;
                }
                tag += c;
                if (c == u'>')
                    busca = tag.size();
                continue;
            }
            if (c == u'<') {
                // One dash is enough to open a comment, but at least four characters must remain
                // on the line, counting the '<'.
                if (linha.size() - i >= 4 && linha[i + 1] == u'!' && linha[i + 2] == u'-')
                    comentario = true;
                emiteTexto();
                isTag = true;
            } else if (c == u'>' && isTag) {
                if (!comentario) {
                    emiteTag();
                } else if (tag.endsWith(u'-')) {
                    // A '>' closes a comment only right after a dash. Any earlier one is dropped
                    // without being stored, so "<!-- a > b -->" stays one tag.
                    emiteTag();
                    comentario = false;
                }
            } else if (isTag) {
                tag += c;
            } else if (lastTag != u"STYLE" && lastTag != u"SCRIPT") {
                text += c;
            }
        }
        // A line break becomes a space inside a tag, so names on separate lines do not merge. In
        // text it is kept only once there is some text.
        if (scripts > 0)
            tag += u'\n';
        else if (isTag)
            tag += u' ';
        else if (!text.isEmpty())
            text += u'\n';
    }
    // A script that never closes loses its content, and no final text item is added.
    if (scripts > 0)
        return r;
    // A tag cut off by the end of input still counts if it has content: "<b" gives B, "<" gives
    // nothing. Outside a tag the last text is always added, so empty input gives one empty text.
    if (isTag) {
        if (!tag.trimmed().isEmpty())
            emiteTag();
    } else {
        emiteTexto();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    THTMLParser p;
    p.Lines = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n');
    p.Execute();
    QList<Item> itens;
    for (const auto& item : p.parsed) {
        if (const auto* t = dynamic_cast<const THTMLText*>(item.get())) {
            if (t->Line().contains(u'\n'))
                std::abort();
            itens.append({false, t->Line(), t->Raw});
        } else if (const auto* tag = dynamic_cast<const THTMLTag*>(item.get())) {
            if (tag->Name() != tag->Name().toUpper())
                std::abort();
            for (const THTMLParam& param : tag->Params)
                if (param.Key() != param.Key().toUpper() || param.Raw.isEmpty())
                    std::abort();
            itens.append({true, tag->Name(), tag->Raw});
        } else {
            std::abort();
        }
    }
    // Compares count, order, kind, name or line, and Raw, so a missing empty text is also a
    // failure.
    if (itens != Referencia(p.Lines))
        std::abort();
    return 0;
}

// HTMLPars: tokenizador de HTML. Separa o texto HTML em tags e trechos de texto, descarta o texto
// dos elementos STYLE e SCRIPT e resolve as entidades Latin-1 dos trechos de texto.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Um item da lista parsed: THTMLTag ou THTMLText.
class THTMLToken {
public:
    virtual ~THTMLToken();
};

// Um atributo de uma tag.
class THTMLParam {
public:
    // Interpreta o texto de um atributo: CHAVE=valor, CHAVE="valor" ou só CHAVE.
    void setKey(const QString& texto);
    const QString& Key() const { return FKey; }

    QString Value;
    QString Raw;

private:
    QString FKey;
};

class THTMLTag : public THTMLToken {
public:
    // Interpreta o texto da tag (o que estava entre "<" e ">", aparado): o nome é a primeira
    // palavra em maiúsculas ("/P" numa tag de fechamento); o resto, cortado nos espaços fora de
    // aspas duplas, dá os parâmetros.
    void setName(const QString& texto);
    const QString& Name() const { return FName; }

    QString Raw;
    QList<THTMLParam> Params;

private:
    QString FName;
};

class THTMLText : public THTMLToken {
public:
    // Limpa um trecho de texto: quebras de linha viram espaço, sequências de espaços viram um só,
    // e as entidades (as nomeadas do Latin-1 e as numéricas de 0 a 255) viram seus caracteres.
    void setLine(const QString& texto);
    const QString& Line() const { return FLine; }

    QString Raw;

private:
    QString FLine;
};

class THTMLParser {
public:
    THTMLParser();
    ~THTMLParser();
    THTMLParser(const THTMLParser&) = delete;
    THTMLParser& operator=(const THTMLParser&) = delete;

    // Separa Lines em itens de parsed (um resultado anterior é substituído).
    void Execute();

    QStringList Lines;                               // o texto HTML, preenchido por quem chama
    std::vector<std::unique_ptr<THTMLToken>> parsed; // tags e textos na ordem do documento

private:
    void EmiteTexto();
    void EmiteTag();
    bool FechaScript();

    QString Text;
    QString Tag;
    bool isTag = false;
    QString LastTag; // nome (maiúsculas) da última tag aberta ainda não fechada
    unsigned char iCountScript = 0;
    qsizetype iInicioBusca = 0; // dentro de um script: onde continua a busca do fechamento
};

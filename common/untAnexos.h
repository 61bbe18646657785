// untAnexos: os anexos de um item (as linhas do campo Anexos, arquivos da pasta do item) e a única
// maneira de abri-los e salvá-los, usada por todas as telas que mostram anexos.
//
// Uma linha é um nome simples de arquivo dentro da pasta do item. Uma linha com separadores, "..",
// caminho absoluto ou NUL, que nomeia um link ou algo que não é um arquivo comum, fica listada como
// indisponível e nunca é aberta nem copiada.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// O arquivo Nome dentro de Pasta, ou "" quando o nome sai da pasta (separadores, "..", NUL,
// caminho absoluto), é um link ou não é um arquivo existente.
QString AnexoDaPasta(const QString& Pasta, const QString& Nome);

struct TAnexoItem {
    QString Nome;    // a linha como está gravada
    QString Caminho; // o arquivo na pasta do item; "" quando indisponível
    qint64 Tamanho = 0;
    bool Disponivel() const { return !Caminho.isEmpty(); }
};

// Uma entrada por linha não vazia de Anexos (separadas por CR LF, LF ou CR), na ordem gravada.
// Pasta vazia (a pasta do item não existe): todas indisponíveis.
QList<TAnexoItem> ListaAnexos(const QString& Pasta, const QString& Anexos);

// "" quando o arquivo pode ser entregue ao programa associado ao seu tipo; senão o texto da recusa.
// Recusados: arquivos que executam código (programas, bibliotecas, scripts, atalhos da área de
// trabalho, instaladores), pelo tipo do conteúdo, pela extensão ou por começarem com "#!".
QString RecusaAbrirAnexo(const QString& Caminho);

// A pasta particular das cópias abertas (só do usuário); cópias com mais de um dia são apagadas a
// cada abertura.
QString PastaCopiasAnexos();

// Copia o anexo para uma pasta nova dentro de PastaCopiasAnexos(), só com leitura e escrita do
// usuário (nunca executável). Devolve o caminho da cópia, ou "" com o erro em Erro.
QString CopiaParticularAnexo(const TAnexoItem& Anexo, QString* Erro);

// Abre uma cópia particular do anexo com o programa associado ao tipo (a original fica intocada).
// Devolve "" quando abriu, ou o texto do erro ou da recusa, para mostrar ao usuário.
QString AbreAnexo(const TAnexoItem& Anexo);

// Copia o anexo para Destino, substituindo um arquivo comum que já esteja lá (quem chama já
// perguntou); a cópia não fica executável. Devolve "" ou o texto do erro.
QString SalvaAnexo(const TAnexoItem& Anexo, const QString& Destino);

// Copia os anexos disponíveis para Pasta; um nome que já existe lá ganha " (2)", " (3)"... antes
// da extensão. Devolve quantos foram copiados; os erros vão para Erros.
int SalvaTodosAnexos(const QList<TAnexoItem>& Anexos, const QString& Pasta, QStringList* Erros);

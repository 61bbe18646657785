/*
 * Turns technical text into Portuguese for display: error messages, field names, a report caption
 * and mail addresses. The functions are independent, keep no state beyond constant tables and
 * patterns built on first use, and return a new string. Input that no rule recognises comes back
 * unchanged, so callers can pass any text through them.
 */
#include "common/untTextosUsuario.h"

#include <QRegularExpression>

#include <utility>

// The patterns are not anchored, so a known message is found even inside a longer text, and the
// whole text is then replaced by the translation. For example, "no such column: Foo" gives "a
// coluna Foo não existe"; the captured name ends at the first space, comma or semicolon.
QString TextoErroLegivel(const QString& Erro) {
    struct Regra {
        QRegularExpression padrao;
        QString texto;
    };
    // Ordem: a primeira que casa vale; %1 é o primeiro grupo do padrão.
    static const Regra regras[] = {
        {QRegularExpression(QStringLiteral("no such column: ([^\\s,;]+)")),
         QStringLiteral("a coluna %1 não existe")},
        {QRegularExpression(QStringLiteral("no such table: ([^\\s,;]+)")),
         QStringLiteral("a tabela %1 não existe")},
        {QRegularExpression(QStringLiteral("no such function: ([^\\s,;]+)")),
         QStringLiteral("a função %1 não existe")},
        {QRegularExpression(QStringLiteral("ambiguous column name: ([^\\s,;]+)")),
         QStringLiteral("a coluna %1 existe em mais de uma tabela; diga de qual")},
        {QRegularExpression(QStringLiteral("near \"([^\"]*)\": syntax error")),
         QStringLiteral("erro de sintaxe perto de \"%1\"")},
        {QRegularExpression(QStringLiteral("incomplete input")),
         QStringLiteral("o comando SQL está incompleto")},
        {QRegularExpression(QStringLiteral("UNIQUE constraint failed: ([^\\s,;]+)")),
         QStringLiteral("já existe um registro com o mesmo valor em %1")},
        {QRegularExpression(QStringLiteral("NOT NULL constraint failed: ([^\\s,;]+)")),
         QStringLiteral("o campo %1 precisa de um valor")},
        {QRegularExpression(QStringLiteral("FOREIGN KEY constraint failed")),
         QStringLiteral("o registro está ligado a outro que não existe ou ainda o usa")},
        {QRegularExpression(QStringLiteral("database is locked")),
         QStringLiteral("o banco está ocupado com outra gravação; tente de novo em instantes")},
        {QRegularExpression(QStringLiteral("attempt to write a readonly database")),
         QStringLiteral("o banco está só para leitura")},
        {QRegularExpression(QStringLiteral("Server returned nothing \\(no headers, no data\\)")),
         QStringLiteral("o servidor fechou a ligação sem responder")},
        {QRegularExpression(
             QStringLiteral("Couldn't connect to server|Connection refused|Failed to connect")),
         QStringLiteral("o servidor recusou a ligação")},
        {QRegularExpression(
             QStringLiteral("Failure when receiving data from the peer|Connection reset by peer|"
                            "Recv failure")),
         QStringLiteral("a ligação com o servidor caiu antes da resposta")},
        {QRegularExpression(QStringLiteral("Timeout was reached|Operation timed out|timed out")),
         QStringLiteral("o servidor não respondeu a tempo")},
        {QRegularExpression(QStringLiteral("Couldn't resolve host name")),
         QStringLiteral("o nome do servidor não foi encontrado")},
    };
    for (const Regra& r : regras) {
        const QRegularExpressionMatch m = r.padrao.match(Erro);
        if (!m.hasMatch())
            continue;
        QString t = r.texto;
        // Only rules with a capture group have a %1 to fill; calling arg on the other texts would
        // make Qt warn about a missing placeholder.
        if (r.padrao.captureCount() > 0)
            t = t.arg(m.captured(1));
        return t;
    }
    return Erro;
}

// Splits the name into words, restores accents word by word and joins them with single spaces. A
// space or a character above 127 means the name is already written for display, so it is returned
// before any of this, underscores included.
QString TituloDoCampo(const QString& Campo) {
    if (Campo.contains(u' '))
        return Campo;
    for (const QChar c : Campo)
        if (c.unicode() > 127)
            return Campo;
    // Palavras: separadas por "_" e pela passagem de minúscula a maiúscula.
    QString separado;
    for (qsizetype i = 0; i < Campo.size(); ++i) {
        const QChar c = Campo.at(i);
        if (c == u'_') {
            separado += u' ';
            continue;
        }
        // A space goes in only where a lowercase letter meets an uppercase one, so runs of
        // capitals stay together: "NomeCPF" gives "Nome CPF", while "IDCliente" stays one word.
        if (i > 0 && c.isUpper() && Campo.at(i - 1).isLower())
            separado += u' ';
        separado += c;
    }
    // Pairs of plain and accented spelling. The comparison below is on whole words, so plurals
    // need their own entry and a longer word that merely begins like one of these is left alone.
    static const std::pair<const char*, const char*> acentos[] = {
        {"Razao", "Razão"},
        {"Descricao", "Descrição"},
        {"Situacao", "Situação"},
        {"Numero", "Número"},
        {"Usuario", "Usuário"},
        {"Usuarios", "Usuários"},
        {"Responsavel", "Responsável"},
        {"Codigo", "Código"},
        {"Endereco", "Endereço"},
        {"Observacao", "Observação"},
        {"Observacoes", "Observações"},
        {"Ultima", "Última"},
        {"Ultimo", "Último"},
        {"Historico", "Histórico"},
        {"Media", "Média"},
        {"Periodo", "Período"},
        {"Criacao", "Criação"},
        {"Alteracao", "Alteração"},
        {"Conclusao", "Conclusão"},
        {"Inicio", "Início"},
        {"Sao", "São"},
        {"Nao", "Não"},
        {"Titulo", "Título"},
        {"Duracao", "Duração"},
        {"Opcao", "Opção"},
        {"Localizacao", "Localização"},
        {"Definicao", "Definição"},
        {"Telefonico", "Telefônico"},
    };
    // Skipping empty parts drops leading, trailing and doubled underscores.
    QStringList palavras = separado.split(u' ', Qt::SkipEmptyParts);
    for (QString& p : palavras)
        for (const auto& [sem, com] : acentos)
            if (p.compare(QLatin1String(sem), Qt::CaseInsensitive) == 0) {
                // The match ignores case and the table is capitalised, so the first letter's case
                // is remembered and put back: "numero_nota" gives "número nota". The other letters
                // take the table's case, so "NUMERO" becomes "Número".
                const bool maiuscula = p.at(0).isUpper();
                p = QString::fromUtf8(com);
                if (!maiuscula)
                    p[0] = p.at(0).toLower();
                break;
            }
    return palavras.join(u' ');
}

QString LegendaRelatoriosDisponiveis(int Relatorios) {
    // Only 1 takes the singular; 0 falls through to the plural text.
    if (Relatorios == 1)
        return QStringLiteral("Vexor - [1 relatório disponível]");
    return QStringLiteral("Vexor - [%1 relatórios disponíveis]").arg(Relatorios);
}

QString EnderecoLegivel(const QString& Endereco) {
    // Requires a non-space character right before "<" and an "@" between the brackets. An address
    // that already has its space, one that starts the text, or a "<" used for something else is
    // therefore not touched.
    static const QRegularExpression semEspaco(QStringLiteral("(\\S)<([^<>\\s]+@[^<>\\s]+)>"));
    QString t = Endereco;
    t.replace(semEspaco, QStringLiteral("\\1 <\\2>"));
    return t;
}

// untRelatorios_Pacote: os pacotes de relatórios (RelatoriosExportados.Vexor) que levam relatórios
// e as suas consultas de uma instalação a outra, e o pacote dos relatórios originais
// (Relatorios.orig) importado uma vez na partida do servidor.
//
// O pacote é um zip com uma única entrada, "Pacote.json": um documento UTF-8 versionado
// ({"Formato": "VexorRelatorios", "Versao": 1, "Relatorios": [...]}, cada relatório com as suas
// "Consultas"). Pacotes de outro formato (os binários antigos) não se leem: a leitura diz isso.
// A leitura nunca grava nada em disco: a entrada é lida na memória, com tamanho limitado, e um
// pacote com entradas de caminho suspeito ("..", absolutas) ou grandes demais é recusado.
//
// Cada relatório importado é uma transação: a linha e todas as suas consultas entram juntas, e
// "substituir" troca as consultas antigas pelas novas na mesma transação. O pacote dos originais
// entra inteiro numa transação só.
#pragma once

#include "platform/orm/Database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class ErroPacoteRelatorios : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace pacote_relatorios {

inline const QString NomeArquivo = QStringLiteral("RelatoriosExportados.Vexor");
inline const QString NomeOriginais = QStringLiteral("Relatorios.orig");
inline const QString Formato = QStringLiteral("VexorRelatorios");
constexpr int Versao = 1;
// Limites da leitura: o tamanho da entrada e o número de entradas do zip.
constexpr qint64 TamanhoMaximo = 64LL * 1024 * 1024;
constexpr int EntradasMaximas = 16;
// Limites do conteúdo: relatórios por pacote e consultas de todos eles (um pacote de milhares
// de relatórios minúsculos cabe num zip pequeno).
constexpr int RelatoriosMaximos = 1000;
constexpr int ConsultasMaximas = 5000;

struct TConsultaPacote {
    QString Nome, Descricao, Query, SQL, Parametros, SQL_Texto, Query_Texto;
};

struct TRelatorioPacote {
    qint64 ID = 0; // o ID na instalação que exportou
    QString Nome, Pasta, Descricao, Ligacoes, Template;
    double AlteradoEm = 0; // dias (forma do modelo)
    std::vector<TConsultaPacote> Consultas;
};

enum class TAcaoTomada { atNone, atSubstitui, atRenomeia, atIgnora };

// O relatório já guardado com o mesmo nome e pasta de um relatório do pacote.
struct TConflito {
    qint64 ID = 0;
    QString Nome, Pasta;
    double AlteradoEm = 0;
};

// Um item das listas: Nome + " na pasta " + aspas + a pasta com "\" no lugar de "@" (sem a barra
// final) + aspas; pasta vazia não mostra nada.
QString TextoItem(const QString& Nome, const QString& Pasta);
// A pasta como se mostra ("Vendas@Mensais@" -> "Vendas\Mensais").
QString PastaLegivel(const QString& Pasta);

// Lê os relatórios (com as consultas) dos IDs dados, na ordem dada; IDs que não existem ficam de
// fora.
std::vector<TRelatorioPacote> LeRelatorios(orm::Database& Dados, const std::vector<qint64>& IDs);

// Grava o pacote dos relatórios no arquivo (substituindo-o só quando o novo está completo).
void Exporta(orm::Database& Dados, const std::vector<qint64>& IDs, const QString& Arquivo);
void GravaPacote(const std::vector<TRelatorioPacote>& Relatorios, const QString& Arquivo);

// Lê um pacote. Lança ErroPacoteRelatorios com o motivo (não abre, formato antigo ou
// desconhecido, entradas suspeitas, grande demais, documento inválido).
std::vector<TRelatorioPacote> LePacote(const QString& Arquivo);

// Mensagem da escolha de um novo nome na importação ("" quando o nome serve).
QString ValidaNovoNome(orm::Database& Dados, const TConflito& Existente, const QString& Novo);

struct TImportacao {
    // Escolha diante de um conflito (padrão: ignorar).
    std::function<TAcaoTomada(const TRelatorioPacote&, const TConflito&)> Decide;
    // Novo nome para "renomear"; Erro traz a recusa do nome anterior (vazio na primeira vez).
    // nullopt cancela: o relatório não é importado.
    std::function<std::optional<QString>(const TConflito&, const QString& Erro)> PedeNome;
};

struct TResultadoImportacao {
    int Importados = 0;
    int Ignorados = 0;
    QStringList Erros; // um por relatório que não pôde ser guardado (nada dele ficou)
    bool Completo() const { return Erros.isEmpty(); }
};

// Importa os relatórios dados, na ordem; cada um numa transação.
TResultadoImportacao Importa(orm::Database& Dados, const std::vector<TRelatorioPacote>& Relatorios,
                             const TImportacao& Como);

// O pacote dos relatórios originais: importa todos numa única transação, sem perguntar (um
// relatório de mesmo nome e pasta fica como está), e apaga o arquivo só depois de a importação
// completa ser confirmada. false com o motivo quando o pacote não pôde ser lido ou algum relatório
// falhou: nada dele fica no banco, e o arquivo fica para a próxima partida.
bool ImportaOriginais(orm::Database& Dados, const QString& Arquivo, QString* Erro = nullptr);

} // namespace pacote_relatorios

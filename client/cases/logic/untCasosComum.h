// untCasosComum: o que as telas de casos dividem, sem janela: o seletor de período (meses de
// calendário, limites do dia), as cores dos tipos de ticket, a leitura dos valores de uma linha
// de consulta e o texto do arquivo de um item.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "model/dbTickets.h"
#include "platform/orm/ResultTable.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// ---------------------------------------------------------------------------------------------
// Período

enum TPeriodo {
    pHoje,
    pUltimaSemana,
    pUltimoMes,
    pUltimos3Meses,
    pUltimos6Meses,
    pUltimoAno,
    pPersonalizado
};

// "Hoje", "Última semana", ... "Personalizado", na ordem de TPeriodo.
QStringList ItensPeriodo();

struct TIntervaloDatas {
    QDate Inicio;
    QDate Fim;
};

// O intervalo de uma escolha do período: o fim é sempre Hoje; o início volta 7 dias ou 1, 3, 6 e
// 12 meses de calendário (29/02 menos um ano dá 28/02); "Personalizado" mantém o início atual.
TIntervaloDatas CalculaPeriodo(int Periodo, const QDate& Hoje, const QDate& InicioAtual);
// As datas de uma tela com o seletor de período.
struct TPeriodoTela {
    QDate Inicio, Fim;
    // Aplica a escolha do período (CalculaPeriodo a partir do Inicio atual) com Hoje dado.
    void SetaPeriodo(int Periodo, const QDate& Hoje);
};
// As datas só se editam em "Personalizado".
inline bool DatasEditaveis(int Periodo) {
    return Periodo == pPersonalizado;
}
// Os limites do dia para a condição "between ? and ?": a data às 00:00:00 e às 23:59:59.
QString InicioDoDia(const QDate& Data);
QString FimDoDia(const QDate& Data);

// ---------------------------------------------------------------------------------------------
// Tipos de ticket

// A cor do tipo (e-mail AzulEscuro, telefone Verde, chat Vermelho, presencial Amarelo); nula
// para um ordinal desconhecido.
std::optional<QColor> CorDoTipo(const TSessaoCliente& Sessao, int Tipo);

// ---------------------------------------------------------------------------------------------
// Linhas de consulta

// O valor de data de uma célula (texto ISO ou contagem de dias) na contagem de dias.
double DiaDaCelula(const QVariant& Valor);
// Coluna pelo nome; std::logic_error quando a consulta não a trouxe.
int ColunaObrigatoria(const orm::ResultTable& Tabela, const QString& Nome);

// As colunas de um registro numa consulta de leitura que junta tabelas: cada campo do registro
// vem na coluna "<prefixo><campo>" (o ID em "<prefixo>ID"). Preenche o registro com uma linha,
// nos tipos dos campos (datas do texto ISO). Campos que a consulta não trouxe ficam como estão.
class TColunasRegistro {
public:
    TColunasRegistro(const orm::ResultTable& Tabela, const orm::TableDef& Def, const QString& Prefixo);
    // "p.Campo as <prefixo>Campo, ..." de todos os campos com coluna, para a lista do select.
    static QString ListaSelect(const orm::TableDef& Def, const QString& Apelido, const QString& Prefixo);
    // O ID da linha (0 quando nulo: nenhum registro nesta linha de uma junção externa).
    qint64 IDDaLinha(const orm::ResultTable::Row& Linha) const;
    void Preenche(const orm::ResultTable::Row& Linha, orm::Record& Registro) const;

private:
    int colunaID_ = -1;
    std::vector<std::pair<int, const orm::FieldDef*>> campos_;
};

// Texto sem acentos e em maiúsculas, para comparações que ignoram os dois.
QString ChaveBusca(const QString& Texto);

// ---------------------------------------------------------------------------------------------
// Arquivo do item

// O "email.txt" da pasta do item sem criar nada; "" quando a pasta não existe.
QString ArquivoTextoItem(const TSQLTicketsItem& Item);
// O texto do arquivo; std::nullopt quando ele não existe.
std::optional<QString> LeTextoItem(const QString& Arquivo);

// Grava o texto no arquivo (UTF-8, cada linha seguida de CR LF) com um nome temporário na mesma
// pasta e o troca pelo definitivo.
// Lança std::runtime_error quando não consegue.
void GravaTextoAtomico(const QString& Arquivo, const QString& Texto);

// untSqlBuilder: o console SQL do servidor ("SQL Builder"). Uma janela com abas; cada aba
// (TSQLFrame) mostra o texto, as tabelas e os campos, a grade do resultado, o painel das
// atualizações e o histórico. O que a aba faz fica em TSqlFrameLogica (logic/untSqlBuilderLogica).
#pragma once

#include "reports/logic/untSqlBuilderLogica.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace orm {
class Database;
}

class TSQLFrame : public QWidget {
    Q_OBJECT
public:
    TSQLFrame(orm::Database& Dados, const QStringList& Tabelas, const QString& ArquivoHistorico,
              QWidget* parent = nullptr);

    TSqlFrameLogica& Logica() { return *logica_; }

    // A largura que uma coluna do resultado toma do seu conteúdo, no máximo.
    static constexpr int LarguraMaximaColuna = 320;

    QPlainTextEdit* mmoSQL = nullptr;
    QPushButton* btnExec = nullptr;      // "Executa"
    QPushButton* btnExecLog = nullptr;   // "Histórico"
    QPushButton* btnExecToTab = nullptr; // "Exec to Tab"
    QTableView* VST1 = nullptr;
    QWidget* pnlUpdate = nullptr;
    QPlainTextEdit* mmoUpdate = nullptr;
    QPushButton* btnComita = nullptr;
    QPushButton* btnCancela = nullptr;
    QListWidget* lstTabelas = nullptr;
    QListWidget* lstCampos = nullptr;
    QWidget* pnlPrincipal = nullptr;
    QWidget* pnlHistorico = nullptr;
    QListWidget* lst1 = nullptr;
    QPushButton* btnLimpaHistorico = nullptr;
    QPushButton* btnInsere = nullptr;
    QPushButton* btnCancelaHistorico = nullptr;
    QLabel* stat1 = nullptr;

    void btnBtnExecClick();
    void btnComitaClick();
    void btnCancelaClick();
    void btnBtnExecLogClick();
    void InsereHistorico();
    void FechaHistorico();
    void EscolheTabela();

Q_SIGNALS:
    void ExecToTab(const QString& Texto);

private:
    QWidget* montaEsquerda();
    QWidget* montaCentro();
    QWidget* montaHistorico();
    void ajustaColunas();
    void atualizaPainel();

    TSqlFrameLogica* logica_ = nullptr;
};

class TfrmSqlBuilder : public QWidget {
    Q_OBJECT
public:
    // Tabelas: os nomes das tabelas do banco, lidos uma vez e repartidos pelas abas.
    TfrmSqlBuilder(orm::Database& Dados, const QStringList& Tabelas, const QString& ArquivoHistorico,
                   QWidget* parent = nullptr);

    // Nova aba "Sql " + número de abas, ativa; com Texto no memo (não executado).
    TSQLFrame* CreateFrame(const QString& Texto = QString());
    // Fecha a aba ativa; nada com uma aba só.
    void FechaTab();
    TSQLFrame* FrameAtual() const;

    QTabWidget* pgc1 = nullptr;

private:
    orm::Database& dados_;
    QStringList tabelas_;
    QString arquivoHistorico_;
};

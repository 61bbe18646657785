// untBackup_Agendar: a agenda de backups, "Agendamento de Backups". TBackup_Agendar guarda e
// descreve os itens e navega nas pastas do FTP sem interface gráfica; TfrmBackup_Agendar é a
// janela sobre ele.
#pragma once

#include "platform/orm/ResultTable.h"

#include <QDialog>
#include <QTime>

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QPushButton;

class TBackup_Agendar {
public:
    // Carrega a agenda do arquivo (Backup_PegaDados).
    explicit TBackup_Agendar(const QString& Arquivo = QString());

    orm::ResultTable& Agenda() { return *agenda_; }
    // O texto da linha na lista: "Backup Completo, Todos os dias às 10:00 em /pasta" ...
    QString Descricao(int Linha) const;
    QStringList Descricoes() const;

    struct NovoItem {
        bool Dias[7] = {}; // domingo ... sábado
        QTime Hora;
        bool Completo = true;
        QString Pasta;
        bool ComFTP = false;
        QString FTP_Endereco, FTP_Porta, FTP_Usuario, FTP_Senha, FTP_Pasta;
        bool FTP_TLS = true;
    };
    // "Adicionar": a mensagem de validação (já mostrada) ou "" quando o item entrou.
    QString Adicionar(const NovoItem& Item);
    void Apagar(int Linha);
    void Limpar();
    // "&Salvar": grava o arquivo; false (com mensagem) numa falha.
    bool Salvar();

    // "Conectar >>": confere os campos (com mensagem) e lista as pastas da raiz; std::nullopt
    // quando não conectou (a mensagem de erro já foi mostrada).
    std::optional<QStringList> Conectar(const NovoItem& Item);
    // As pastas de um caminho ("a/b/") no FTP conectado.
    std::optional<QStringList> ListaPastas(const QString& Caminho);

private:
    QString arquivo_;
    std::unique_ptr<orm::ResultTable> agenda_;
    NovoItem conexao_;
};

class TfrmBackup_Agendar : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBackup_Agendar(QWidget* parent = nullptr, const QString& Arquivo = QString());

    TBackup_Agendar& Agendamento() { return agendar_; }
    void AtualizaLista();

    QListWidget* lstBackups = nullptr;
    QCheckBox* chkDias[7] = {};
    QCheckBox* chkTodos = nullptr;
    QTimeEdit* edtHora = nullptr;
    QRadioButton* rbCompleto = nullptr;
    QRadioButton* rbIncremental = nullptr;
    QLineEdit* edtPasta = nullptr;
    QCheckBox* chkFTP = nullptr;
    QLineEdit* edtFTP_Endereco = nullptr;
    QLineEdit* edtFTP_Porta = nullptr;
    QLineEdit* edtFTP_Usuario = nullptr;
    QLineEdit* edtFTP_Senha = nullptr;
    QCheckBox* chkFTP_TLS = nullptr;
    QPushButton* btnConectar = nullptr;
    QTreeWidget* tvPastasFTP = nullptr;
    QLabel* lbPastaFTP = nullptr;

private:
    QWidget* montaQuando();
    QWidget* montaComo();
    QWidget* montaOnde();
    QWidget* montaBotoes();
    TBackup_Agendar::NovoItem ItemDaTela() const;
    void ListaNo(QTreeWidgetItem* No);

    TBackup_Agendar agendar_;
    QString pastaFTP_;
};

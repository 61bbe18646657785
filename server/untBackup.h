// untBackup: as cópias de segurança do servidor. A agenda (Backup_DadosAgendamento.data), a
// verificação de horário e a thread TBackup, que compacta os arquivos dos itens e uma cópia
// online do banco numa pasta nova e, quando pedido, manda as duas para um servidor FTP.
#pragma once

#include "platform/orm/ResultTable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// ---------------------------------------------------------------------------------------------
// Agenda

// PathAppData() + "Backup_DadosAgendamento.data".
QString Backup_CaminhoArquivo();

// Colunas da agenda, nesta ordem: ID, Completo, Dias, Hora, Pasta, FTP_Endereco, FTP_Porta,
// FTP_Usuario, FTP_Senha, FTP_Pasta, FTP_TLS. Hora é um QTime; FTP_Senha fica como está no arquivo
// (selada com a chave da máquina, ou em claro quando gravada por uma versão antiga).
enum TColunaAgenda {
    caID,
    caCompleto,
    caDias,
    caHora,
    caPasta,
    caFTP_Endereco,
    caFTP_Porta,
    caFTP_Usuario,
    caFTP_Senha,
    caFTP_Pasta,
    caFTP_TLS
};
// Uma tabela vazia com as colunas da agenda.
std::unique_ptr<orm::ResultTable> Backup_TabelaVazia();

// A agenda do arquivo (ou vazia quando ele não existe): cada registro copiado pelo nome dos
// campos, com ID = posição (1, 2, ...). Um arquivo que não pode ser lido dá a agenda vazia e
// fica registrado no log. FTP_TLS ausente (arquivo antigo) vale verdadeiro.
std::unique_ptr<orm::ResultTable> Backup_PegaDados(const QString& Arquivo = Backup_CaminhoArquivo());

// Grava a agenda (legível só pelo dono: guarda a senha do FTP); false com o motivo em *Erro.
bool Backup_GravaDados(const orm::ResultTable& Agenda, const QString& Arquivo = Backup_CaminhoArquivo(),
                       QString* Erro = nullptr);

// Senha do FTP para gravar (selada com a chave da máquina) e para usar (aberta; valor em claro de
// versão antiga é aceito). std::nullopt quando a chave falta ou o valor foi alterado.
std::optional<QString> Backup_SelaSenha(const QString& Senha, QString* Erro = nullptr);
std::optional<QString> Backup_AbreSenha(const QString& Guardada, QString* Erro = nullptr);

// Arquivo PEM das CAs em que o FTP confia no lugar das do sistema: tsl.cfg ArquivoCAFTP (vazio:
// as do sistema).
QString Backup_ArquivoCAFTP();

// Abre o arquivo de banco só para leitura e o verifica (integrity_check quando Completa, senão
// quick_check): vazio quando está bom, senão o problema encontrado.
QString Backup_ProblemaDoBanco(const QString& Arquivo, bool Completa);

// Dia da semana da agenda: 1 domingo ... 7 sábado.
int Backup_DiaSemana(const QDate& Data);

// Um item da agenda vence quando o seu horário (Hora, só horas e minutos, num dia de Dias) cai
// em (Desde, Ate]. Assim nenhum minuto se perde entre duas verificações.
bool Backup_ItemVence(const QString& Dias, const QTime& Hora, const QDateTime& Desde, const QDateTime& Ate);

// A primeira linha da agenda que vence em (Desde, Ate]; -1 quando nenhuma.
int Backup_PrimeiroVencido(const orm::ResultTable& Agenda, const QDateTime& Desde, const QDateTime& Ate);

// ---------------------------------------------------------------------------------------------
// TBackup

class TBackup : public QObject {
    Q_OBJECT
public:
    explicit TBackup(QObject* parent = nullptr);
    ~TBackup() override;

    // Pasta de destino (depois, a pasta do backup), tipo, raiz dos arquivos e dados do FTP.
    QString PathDestino;
    bool Completo = true;
    QString Pasta; // nome da pasta do backup, dado por PrepararDiretorios
    QString PathArquivos;
    QString FTP_Endereco;
    int FTP_Porta = 21;
    QString FTP_Usuario;
    QString FTP_Senha; // em claro
    QString FTP_Pasta;
    bool FTP_TLS = true;
    QString FTP_ArquivoCA; // vazio: as CAs do sistema

    // A cópia online do banco para um arquivo; progress(feito, total) pode devolver false para
    // cancelar. Padrão: a do módulo de dados do servidor.
    std::function<bool(const QString& Destino, const std::function<bool(int, int)>& Progresso, QString* Erro)>
        CopiaBanco;
    // O momento do início; padrão: agora.
    std::function<QDateTime()> Agora;

    // Roda o backup inteiro nesta thread; true quando o backup foi feito e registrado. Um backup
    // que encontra outro em andamento não começa (false).
    bool Execute();
    // Roda Execute numa thread própria; o objeto é liberado no fim.
    void Inicia();
    // Pede o fim: o passo em curso para assim que puder e o backup falha.
    void Cancela() { cancelado_ = true; }

    QString Erro() const { return erro_; }
    static bool EmAndamento();

Q_SIGNALS:
    void Feedback(const QString& Texto);
    void PB_SetaMax(int Maximo);
    void PB_Atualiza(int Posicao);
    // Durante a coleta: "~N arquivos processados" com a barra oculta; "" quando a coleta acaba.
    void Coleta(const QString& Texto);
    // No fim, com ou sem sucesso (Erro vazio no sucesso).
    void Terminou(bool Sucesso, const QString& Erro);

private:
    void PrepararDiretorios();
    void CompactarArquivos();
    void CompactarBancoDados();
    void EnviarParaFTP();
    void AtualizaUltimoBackup();
    QStringList ColetaArquivos(const QDateTime& Corte);
    void ZipaArquivos(const QStringList& Arquivos, const QString& Destino);

    QDateTime inicio_;
    qint64 entradasVistas_ = 0;
    std::atomic<bool> cancelado_{false};
    bool criouPasta_ = false;
    bool bancoCompactado_ = false;
    QString erro_;
};

// untBackup_Restaurar: a restauração de um backup completo, "Restaurar Backup". Primeiro os
// arquivos dos itens, depois o banco; no fim o servidor reinicia. TRestauraBackup faz o trabalho
// sem interface gráfica; TfrmBackup_Restaurar é a janela sobre ele.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TRestauraBackup : public QObject {
    Q_OBJECT
public:
    explicit TRestauraBackup(QObject* parent = nullptr);

    // A pasta do backup escolhida, com "/" no fim; vazia até uma escolha válida.
    QString FPathBackup;
    qint64 TamanhoBanco = 0;
    qint64 TamanhoArquivos = 0; // 0 quando o backup não tem arquivos (armazenamento vazio)

    // Onde os arquivos voltam (a raiz do armazenamento em vigor) e o arquivo do banco (PathDB).
    QString RaizArquivos;
    QString ArquivoBanco;
    // Fecha o banco do servidor (e para o serviço HTTP) antes da troca; padrão: o do módulo de
    // dados. Reinicia o programa no fim; padrão: KillApplication com reinício só pelo caminho.
    std::function<void()> FechaBanco;
    std::function<void()> Reinicia;

    // A escolha da pasta: mensagens para pasta inválida ou sem o zip do banco; true quando a
    // pasta serve (FPathBackup e os tamanhos ficam definidos).
    bool SelecionaPasta(const QString& Pasta);
    // Pergunta e restaura. false quando não restaurou (não confirmado ou erro antes de fechar o
    // banco: nada mudou no banco). Depois de fechar o banco o fim é sempre Reinicia.
    bool Restaura();

Q_SIGNALS:
    void Feedback(const QString& Texto);
    void PB_SetaMax(int Maximo);
    void PB_Atualiza(int Posicao);
};

class TfrmBackup_Restaurar : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBackup_Restaurar(QWidget* parent = nullptr);

    TRestauraBackup& Restauracao() { return *restauracao_; }

    QLabel* lbPastaBackup = nullptr;
    QLabel* lbBD_Tamanho = nullptr;
    QLabel* lbArquivos_Tamanho = nullptr;
    QLabel* lbFeedback = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* btnSelecionar = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

    // Escolhe a pasta (o botão "Selecionar pasta de backup..." pede por AbrePasta).
    void EscolhePasta(const QString& Pasta);

private:
    void montaCampos();
    void montaBotoes();

    TRestauraBackup* restauracao_ = nullptr;
};

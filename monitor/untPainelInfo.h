#pragma once
// The panel of one mailbox in the monitor's main window: its name and address, a row for its
// POP3 side and one for its SMTP side (progress bar, "Ver", "Baixar"/"Enviar", activity icons
// that blink while a session is connected) and an error icon. The panel owns the mailbox's
// session windows; they are made through the factory below, which the POP3 and SMTP session
// windows install.
#include "monitor/untCaixasMonitor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class TfrmPainelInfo;

// Makes the session of a mailbox's panel (the caption of its window is given).
struct TFabricaSessoes {
    std::function<std::unique_ptr<ISessaoPOP3>(const TSQLCaixas& Caixa, TfrmPainelInfo& Painel,
                                               const QString& Titulo)>
        POP3;
    std::function<std::unique_ptr<ISessaoSMTP>(const TSQLCaixas& Caixa, TfrmPainelInfo& Painel,
                                               const QString& Titulo)>
        SMTP;
};
// Replaces the factory; an empty member falls back to the reserved session below.
void DefineFabricaSessoes(TFabricaSessoes Fabrica);

// What a panel holds until the mailbox's session window exists: it never connects; a request
// goes to the log (the first scheduled one, and every request to send a given item).
class TSessaoReservadaPOP3 : public ISessaoPOP3 {
public:
    explicit TSessaoReservadaPOP3(QString Titulo) : titulo_(std::move(Titulo)) {}
    bool BaixandoEmail() const override { return false; }
    quint32 UltimaAtividade() const override { return ultima_; }
    void Conecta() override;

private:
    QString titulo_;
    quint32 ultima_ = 0;
    bool avisou_ = false;
};

class TSessaoReservadaSMTP : public ISessaoSMTP {
public:
    explicit TSessaoReservadaSMTP(QString Titulo) : titulo_(std::move(Titulo)) {}
    bool Conectado() const override { return false; }
    bool Enviando() const override { return false; }
    void Conecta(int IDItem) override;

private:
    QString titulo_;
    bool avisou_ = false;
};

class TfrmPainelInfo : public QObject, public IPainelCaixa {
    Q_OBJECT
public:
    static constexpr int AlturaRecolhido = 19;
    static constexpr int AlturaExpandido = 70;

    TfrmPainelInfo();
    ~TfrmPainelInfo() override; // frees the session windows and the panel

    // Fills the panel from the row, makes the sessions of the sides that are active and puts the
    // panel into Base (a layout's widget: the panel is appended to Base's layout).
    void Inicializa(const TSQLCaixas& Caixa, QWidget* Base);

    qint64 IDCaixa() const override { return idCaixa_; }
    QString NomeComGrupo() const override { return nomeComGrupo_; }
    ISessaoPOP3* POP3() const override { return MeuPOP3.get(); }
    ISessaoSMTP* SMTP() const override { return MeuSMTP.get(); }

    bool Expandido() const { return expandido_; }
    void AlternaTamanho();
    // "Ver": shows the session window (the POP3 one also hides the error icon).
    void VerPOP3();
    void VerSMTP();

    // What the session windows show on their panel: the activity icon blinks while the session is
    // connected; the error icon stays until "Ver" of the POP3 window; the POP3 session that
    // created outgoing items presses "Enviar".
    void IndicaAtividadePOP3(bool Conectado);
    void IndicaAtividadeSMTP(bool Conectado);
    void IndicaErro();
    void EnviarPendentes();

    std::unique_ptr<ISessaoPOP3> MeuPOP3;
    std::unique_ptr<ISessaoSMTP> MeuSMTP;

    QFrame* pnlBase = nullptr;
    QLabel* lbNome = nullptr;
    QLabel* lbPOP3 = nullptr;
    QLabel* lbSMTP = nullptr;
    QProgressBar* pbPOP3 = nullptr;
    QProgressBar* pbSMTP = nullptr;
    QPushButton* btnPOP3 = nullptr;
    QPushButton* btnSMTP = nullptr;
    QPushButton* btnPOP3_Baixar = nullptr;
    QPushButton* btnSMTP_Enviar = nullptr;
    QLabel* imgPOP3 = nullptr;
    QLabel* imgSMTP = nullptr;
    QLabel* imgErro = nullptr;
    QTimer* tmrPOP3 = nullptr; // blink of imgPOP3 while the POP3 session is connected
    QTimer* tmrSMTP = nullptr;

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void PosicionaIcones();

    qint64 idCaixa_ = 0;
    bool expandido_ = false;
    QString nomeComGrupo_;
};

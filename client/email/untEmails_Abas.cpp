#include "client/email/untEmails.h"

#include "client/cases/untDialogosCasos.h"
#include "client/cases/untRespostasProntas.h"
#include "client/email/untEmails_Pastas.h"
#include "client/email/untNovoEmail.h"
#include "client/logic/untBaseLogica.h"
#include "client/untOcupado.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"
#include "model/dbAssinaturas.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/Glyphs.h"

#include <QAction>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QTextEdit>

// As abas de composição da tela de e-mails: abrir e fechar abas, os botões da faixa "Resposta" e
// "Respostas Prontas", as ações adiadas ("Enviar", "Enviar Sem Fechar Caso", "Fechar").

void TfrmEmails::montaComposicao() {
    tmrAcaoDelayed.setInterval(200);
    tmrAcaoDelayed.setSingleShot(true);
    connect(&tmrAcaoDelayed, &QTimer::timeout, this, [this] { tmrAcaoDelayedTimer(); });

    GalleryItem = new QListWidget;
    GalleryItem->setObjectName(QStringLiteral("GalleryItem"));
    GalleryItem->setFlow(QListView::LeftToRight);
    GalleryItem->setWrapping(true);
    GalleryItem->setMinimumWidth(360);
    GalleryItem->setSpacing(2);
    GalleryItem->setToolTip(QStringLiteral("Escolha a resposta e clique em \"Inserir Mais Usada\""));
}

void TfrmEmails::ligaComposicao() {
    auto acao = [this](const char* Nome) { return acoes_.value(QString::fromLatin1(Nome)); };
    connect(acao("btnResponder"), &QAction::triggered, this, [this] { btnResponderClick(); });
    connect(acao("btnNovoEmail"), &QAction::triggered, this, [this] { btnNovoEmailClick(); });
    connect(acao("btnEncaminhar"), &QAction::triggered, this, [this] { btnEncaminharClick(); });
    connect(acao("btnEnviarEmail"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Enviar); });
    connect(acao("btnRespondeSemFechar"), &QAction::triggered, this,
            [this] { AgendaAcao(TAcaoAdiada::EnviarSemFechar); });
    connect(acao("btnFechar"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Fechar); });
    connect(acao("btnSalvarRascunho"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->SalvaRascunho(true, true);
    });
    connect(acao("btn1"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->AdicionaAnexo();
    });
    connect(acao("btnInsereAssinatura"), &QAction::triggered, this, [this] { btnInsereAssinaturaClick(); });
    connect(acao("btnConsultar"), &QAction::triggered, this, [this] { btnConsultarClick(); });
    connect(acao("btnTudo"), &QAction::triggered, this, [this] { AbreRespostasProntas(sessao_, this); });
    connect(acao("btnInserirMaisUsada"), &QAction::triggered, this, [this] { btnInserirMaisUsadaClick(); });
    connect(GalleryItem, &QListWidget::currentRowChanged, this,
            [this](int Linha) { maisUsadaEscolhida_ = Linha; });
    connect(visao_.get(), &TVisaoEmails::Assumido, this,
            [this](qint64 IDItem, const TResultado& r) { assumiu(IDItem, r); });
}

TfrmNovoEmail* TfrmEmails::Email() const {
    const int i = pcPrincipal->currentIndex();
    return i > 0 ? qobject_cast<TfrmNovoEmail*>(pcPrincipal->widget(i)) : nullptr;
}

qint64 TfrmEmails::PegaIDCaixaAtual(bool TiraEntrada) const {
    TVisaoEmails& v = *visao_;
    if (!v.Arvore().Valido(v.PastaAtual()))
        return 0;
    return ::PegaIDCaixaAtual(v.Arvore().Pasta(v.PastaAtual()).IDCaixa, TiraEntrada);
}

// A recontagem de uma pasta num trabalho das abas: aplicada quando a pasta ainda é a mesma.
void TfrmEmails::reconta(int Indice) {
    visao_->RecontaPasta(Indice, *trabalhosAbas_);
}

TfrmNovoEmail* TfrmEmails::AbreAbaEmail(qint64 RespostaParaEmail, int Linha) {
    TVisaoEmails& v = *visao_;
    const bool temLinha = Linha >= 0 && Linha < v.Modelo().rowCount();
    const int origem = v.PastaAtual();
    auto* f = new TfrmNovoEmail(sessao_, nullptr, trabalhosAbas_);
    f->Logica().EmailEditadoPelaAuditoria = [this] { return EmailEditadoPelaAuditoria(); };
    f->Logica().AoEnviar = [this, origem, temLinha](qint64 ID, bool FecharCaso) {
        enviou(temLinha ? origem : -1, ID, FecharCaso);
    };
    const QString titulo =
        temLinha ? TituloAbaResposta(v.Modelo().Linha(Linha).Assunto, v.Modelo().Linha(Linha).Cliente)
                 : QStringLiteral("Novo Email");
    QTabWidget* pc = pcPrincipal;
    pc->addTab(f, titulo);
    abas_.Adiciona(RespostaParaEmail);
    connect(f, &TfrmNovoEmail::TituloMudou, this, [pc, f](const QString& Titulo) {
        const int i = pc->indexOf(f);
        if (i > 0)
            pc->setTabText(i, Titulo);
    });
    connect(f, &TfrmNovoEmail::Abriu, this, [this, f](const TResultado& r) {
        if (!r.Ok()) {
            // A composição não abriu: a aba sai e a mensagem diz o motivo.
            FechaAba(f);
            MostraResultado(r);
            return;
        }
        if (pcPrincipal->currentWidget() == f)
            f->CampoInicial()->setFocus();
        // O rascunho novo (ou o item da caixa de saída que voltou a ser rascunho) nos contadores.
        reconta(visao_->Arvore().RascunhoIndex);
        reconta(visao_->Arvore().SaidaIndex);
    });
    connect(f, &TfrmNovoEmail::Enviado, this, [this, f] {
        FechaAba(f);
        LimpaVisualizacao();
        // A linha que ficou com o foco (a seguinte, quando a respondida saiu) fica selecionada e
        // mostrada, como depois de um clique: a seleção, o painel e os botões dizem o mesmo.
        Grid->SelecionaFocada();
        focoMudou();
    });
    connect(f, &TfrmNovoEmail::Fechada, this, [this, f] { FechaAba(f); });
    pc->setCurrentIndex(pc->count() - 1);
    f->Abre(RespostaParaEmail, PegaIDCaixaAtual(true));
    return f;
}

void TfrmEmails::FechaAbaEmail() {
    const int i = pcPrincipal->currentIndex();
    if (i > 0)
        FechaAba(qobject_cast<TfrmNovoEmail*>(pcPrincipal->widget(i)));
}

void TfrmEmails::FechaAba(TfrmNovoEmail* Aba) {
    QTabWidget* pc = pcPrincipal;
    const int i = Aba ? pc->indexOf(Aba) : -1;
    if (i <= 0)
        return;
    const bool aberta = Aba->Aberta();
    abas_.Remove(i - 1);
    pc->removeTab(i);
    Aba->Logica().Encerra();
    Aba->Logica().LimpaVariaveis();
    Aba->deleteLater();
    // Uma aba que nem abriu não mudou os contadores (a abertura que volta depois se desfaz).
    if (aberta) {
        TVisaoEmails& v = *visao_;
        reconta(v.Arvore().RascunhoIndex);
        reconta(v.Arvore().SaidaIndex);
    }
}

void TfrmEmails::enviou(int PastaOrigem, qint64 IDRespondido, bool FecharCaso) {
    TVisaoEmails& v = *visao_;
    // O item respondido sai da lista quando a pasta de origem ainda está na tela.
    if (FecharCaso && IDRespondido > 0 && PastaOrigem >= 0 && v.PastaAtual() == PastaOrigem) {
        const int l = v.Modelo().LinhaDoID(IDRespondido);
        if (l >= 0)
            v.RemoveLinha(l);
    }
}

void TfrmEmails::btnResponderClick() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    TVisaoEmails& v = *visao_;
    const TLinhaEmail linha = v.Modelo().Linha(l);
    // Uma aba que já responde o item fica ativa.
    const int aba = abas_.AbaDoItem(linha.ID);
    if (aba >= 0) {
        pcPrincipal->setCurrentIndex(aba + 1);
        return;
    }
    const qint64 eu = sessao_.IDUsuario();
    const bool auditoria = EmailEditadoPelaAuditoria();
    const QString dono = QString::number(linha.IDAtendente);
    if (linha.IDAtendente != eu && !auditoria) {
        switch (PerguntaAssumirEmail(sessao_, dono, auditoria)) {
        case TAssumirEmail::Recusa:
            return;
        case TAssumirEmail::Abre:
            break;
        case TAssumirEmail::Assume:
            // A designação num trabalho; a aba abre quando ele volta (Assumido; também depois de
            // uma gravação que falhou: então a linha e os contadores ficam como estavam).
            v.AssumeEmail(linha.ID, dono, *trabalhosAbas_);
            return;
        }
    }
    AbreAbaEmail(linha.ID, v.Modelo().LinhaDoID(linha.ID));
}

void TfrmEmails::assumiu(qint64 IDItem, const TResultado& Resultado) {
    if (!Resultado.Ok())
        Loga(Resultado.Erro());
    // Outra aba pode ter aberto o item enquanto isso.
    const int aba = abas_.AbaDoItem(IDItem);
    if (aba >= 0) {
        pcPrincipal->setCurrentIndex(aba + 1);
        return;
    }
    AbreAbaEmail(IDItem, visao_->Modelo().LinhaDoID(IDItem));
}

void TfrmEmails::btnNovoEmailClick() {
    AbreAbaEmail(0, -1);
}

void TfrmEmails::btnEncaminharClick() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    const qint64 id = Visao().Modelo().Linha(l).ID;
    // O encaminhamento é lido depois da abertura, na mesma fila.
    if (TfrmNovoEmail* f = AbreAbaEmail(0, -1))
        f->EncaminharEmail(id);
}

void TfrmEmails::btnInsereAssinaturaClick() {
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    const QString texto = AbrePesquisa(sessao_, TSQLAssinaturas::Def().tableName, QStringLiteral("descricao"),
                                       QStringLiteral("Texto"), QString(), QString(), this);
    if (!texto.isEmpty())
        f->IncluiTexto(texto);
}

void TfrmEmails::btnConsultarClick() {
    QAction* a = Acao(QStringLiteral("btnConsultar"));
    TfrmNovoEmail* f = Email();
    if (!f || !a->isEnabled())
        return;
    const std::optional<TRespostaEscolhida> r = PegaRespostaPronta(sessao_, this);
    if (!r)
        return;
    f->IncluiTexto(r->Texto);
    f->AdicionaListaAnexos(r->Arquivos);
    CarregaMaisUsadas();
}

void TfrmEmails::CarregaMaisUsadas() {
    faixa_->CarregaMaisUsadas();
}

void TfrmEmails::mostraMaisUsadas(QList<TRespostaMaisUsada> Lista) {
    const int tag = maisUsadaEscolhida_;
    const qint64 escolhida = tag >= 0 && tag < maisUsadas_.size() ? maisUsadas_[tag].ID : 0;
    maisUsadas_ = std::move(Lista);
    const QSignalBlocker bloqueio(GalleryItem);
    GalleryItem->clear();
    int nova = -1;
    for (int i = 0; i < maisUsadas_.size(); ++i) {
        auto* item = new QListWidgetItem(
            widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf0a4, QColor(0x2b, 0x57, 0x9a)),
            maisUsadas_[i].Nome, GalleryItem);
        item->setData(Qt::UserRole, maisUsadas_[i].ID);
        item->setToolTip(
            QStringLiteral("Usada %1 %2")
                .arg(maisUsadas_[i].Qtde)
                .arg(maisUsadas_[i].Qtde == 1 ? QStringLiteral("vez") : QStringLiteral("vezes")));
        if (maisUsadas_[i].ID == escolhida)
            nova = i;
    }
    // A resposta escolhida continua escolhida, ainda que tenha mudado de lugar.
    GalleryItem->setCurrentRow(nova);
    maisUsadaEscolhida_ = nova;
}

void TfrmEmails::btnInserirMaisUsadaClick() {
    const int tag = maisUsadaEscolhida_;
    TfrmNovoEmail* f = Email();
    if (tag < 0 || tag >= GalleryItem->count() || tag >= maisUsadas_.size() || !f)
        return;
    const TRespostaMaisUsada r = maisUsadas_[tag];
    f->IncluiTexto(r.Texto);
    f->AdicionaListaAnexos(ArquivosMaisUsada(sessao_, r.ID));
    // A contagem do uso e a galeria de novo, num trabalho só.
    faixa_->RegistraUso(r.ID);
}

void TfrmEmails::AgendaAcao(TAcaoAdiada Acao) {
    acaoAdiada_ = Acao;
    tmrAcaoDelayed.start();
}

void TfrmEmails::tmrAcaoDelayedTimer() {
    tmrAcaoDelayed.stop();
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    if (acaoAdiada_ == TAcaoAdiada::Fechar) {
        // Uma aba que ainda abre não tem o que guardar: sai na hora (a abertura se desfaz).
        if (!f->Aberta()) {
            FechaAba(f);
            return;
        }
        // Um envio ou uma gravação em andamento vai até o fim antes.
        if (f->Ocupado())
            return;
        const int r = Mensagem(QStringLiteral("Deseja SALVAR o rascunho deste email?"),
                               QStringLiteral("Atenção"), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (r != IDYES && r != IDNO)
            return; // Cancelar: a aba continua aberta
        // A aba sai quando o trabalho voltar (Fechada); na falha ela fica e a mensagem diz o motivo.
        f->Fecha(r == IDYES);
    } else {
        // A aba sai quando o envio for gravado (Enviado).
        f->EnviaEmail(acaoAdiada_ == TAcaoAdiada::Enviar);
    }
    LimpaVisualizacao();
}

/*
 * Builds the client's main window around a TPrincipalCliente logic object: a status bar, a board
 * of tiles and the timers that drive background work. Tiles come from BlocosPrincipal() and are
 * shown or hidden by SetaAcesso. A click reaches AbreTela, which fetches the form for the tile's
 * tag from registro_ and opens it as that tile's detail page. When the logic signals new counts,
 * PoeContadores writes them to the tiles' second frames. Closing asks the logic for confirmation,
 * lets it shut down, and then ends the program.
 */
#include "client/untPrincipal_Cliente.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untIntegracaoBNM.h"
#include "client/untSobre.h"
#include "client/untTestesMormot.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Skins.h"
#include "platform/widgets/TileBoard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Normal leaves the switch and shares the final return, so a normal tile is drawn as Small, as is
// a value outside the enum.
widgets::TileSize TamanhoDe(TTamanhoBloco t) {
    switch (t) {
    case TTamanhoBloco::Grande:
        return widgets::TileSize::Large;
    case TTamanhoBloco::ExtraGrande:
        return widgets::TileSize::ExtraLarge;
    case TTamanhoBloco::Normal:
        break;
    }
    return widgets::TileSize::Small;
}

// O quadro de contador de um bloco (segundo quadro).
QString NomeQuadroContador(const QString& Bloco) {
    // An empty result tells montaQuadro to add no counter frame. The tiles named here must match
    // the table in PoeContadores, which writes to frame 1 of those same five.
    if (Bloco == QLatin1String("TileTarefas"))
        return QStringLiteral("TileTarefas_TemPendentes");
    if (Bloco == QLatin1String("TileFluxoEmails"))
        return QStringLiteral("TileFluxoEmails_EmPausa");
    if (Bloco == QLatin1String("TileAcompanhamento"))
        return QStringLiteral("TileAcompanhamento_TemClientes");
    if (Bloco == QLatin1String("TileCaixas"))
        return QStringLiteral("TileCaixas_SemAtendente");
    if (Bloco == QLatin1String("TileDicionario"))
        return QStringLiteral("TileDicionario_TemPendentes");
    return QString();
}

} // namespace

// The order matters: montaBarraEstado reads its texts from logica_, and SetaAcesso needs the tiles
// and the label that montaQuadro creates. The signal is connected before AtualizaContadores, so
// counts announced during that first call already reach PoeContadores.
TfrmPrincipal_Cliente::TfrmPrincipal_Cliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, QWidget* Dono)
    : QMainWindow(Dono), sessao_(Sessao), registro_(Registro) {
    setObjectName(QStringLiteral("frmPrincipal_Cliente"));
    setWindowTitle(QStringLiteral("Vexor Desk"));
    resize(1280, 720);
    logica_ = new TPrincipalCliente(Sessao, Registro, this);
    montaBarraEstado();
    montaQuadro();
    SetaAcesso();
    montaRelogios();
    connect(logica_, &TPrincipalCliente::ContadoresMudaram, this, &TfrmPrincipal_Cliente::PoeContadores);
    logica_->AtualizaContadores();
}

namespace {

// Ícone de cada tela no seu bloco (caracteres da fonte FontAwesome; sem a fonte, o bloco fica só com o
// texto).
char32_t GlifoDoBloco(int IDTela) {
    // The cases follow the ID in each TDefBloco. IDs without a case, such as 11 and 13, get the
    // information glyph.
    switch (IDTela) {
    case 1:
        return 0xf0e0; // envelope
    case 2:
        return 0xf085; // engrenagens
    case 3:
        return 0xf01c; // caixa de entrada
    case 4:
        return 0xf040; // lápis
    case 5:
        return 0xf0c0; // usuários
    case 6:
        return 0xf132; // escudo
    case 7:
        return 0xf2b9; // agenda de contatos
    case 8:
        return 0xf145; // ticket
    case 9:
        return 0xf0ae; // tarefas
    case 10:
        return 0xf0ec; // setas de troca
    case 12:
        return 0xf080; // gráfico de barras
    case 14:
        return 0xf1e5; // binóculo
    case 15:
        return 0xf0f6; // documento
    case 16:
        return 0xf02d; // livro
    case 17:
        return 0xf095; // telefone
    case 18:
        return 0xf086; // balões de conversa
    default:
        return 0xf05a; // informação
    }
}

} // namespace

void TfrmPrincipal_Cliente::montaQuadro() {
    auto* centro = new QWidget(this);
    auto* v = new QVBoxLayout(centro);
    v->setContentsMargins(0, 0, 0, 0);
    quadro_ = new widgets::TileBoard(centro);
    quadro_->setObjectName(QStringLiteral("TileControl"));
    quadro_->setTitle(QStringLiteral("Vexor Desk"));
    QFont fonte(QStringLiteral("Segoe UI"));
    fonte.setPointSize(22);
    quadro_->setTitleFont(fonte);
    quadro_->setBackground(CorFundoQuadro(), CorFundoQuadro());
    if (QAbstractButton* voltar = quadro_->backButton())
        voltar->setToolTip(QStringLiteral("Voltar ao quadro (Esc)"));
    v->addWidget(quadro_);
    // This label is a child of the board but sits in no layout, so its position is set by hand in
    // SetaAcesso, showEvent and resizeEvent.
    lbVazio_ = new QLabel(QStringLiteral("Nenhuma tela está disponível para o seu usuário."), quadro_);
    lbVazio_->setObjectName(QStringLiteral("lbSemTelas"));
    lbVazio_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbVazio_->setStyleSheet(QStringLiteral("color: #1F3A5F; font-size: 13pt;"));
    // The label lies over the board, so mouse events have to pass through it to what is beneath.
    lbVazio_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCentralWidget(centro);

    for (const TDefBloco& b : BlocosPrincipal()) {
        // The name is the key for later tile() lookups, and the ID is the tag that AbreTela hands
        // to the registry and AtivaTela searches for.
        widgets::Tile* bloco = quadro_->addTile(b.Nome, b.ID, TamanhoDe(b.Tamanho), b.Grupo, b.Descricao);
        const QColor cor = CorDoBloco(sessao_.Cores, b.Cor);
        bloco->setGradient(cor, FimGradiente(cor));
        bloco->setGlyph(widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), GlifoDoBloco(b.ID)));
        const QString contador = NomeQuadroContador(b.Nome);
        if (!contador.isEmpty())
            bloco->addFrame(contador);
        // Frame 1 is the counter frame just added, so this has to come after addFrame.
        if (b.Nome == QLatin1String("TileCaixas"))
            bloco->setFrameAnimatedText(1, true);
    }
    connect(quadro_, &widgets::TileBoard::tileActivated, this, &TfrmPrincipal_Cliente::AbreTela);
}

// Both texts are read once here, which is why logica_ must already exist.
void TfrmPrincipal_Cliente::montaBarraEstado() {
    lbServidor_ = new QLabel(logica_->TextoServidor(), this);
    lbUsuario_ = new QLabel(logica_->TextoUsuario(), this);
    for (QLabel* l : {lbServidor_, lbUsuario_})
        l->setContentsMargins(8, 0, 8, 0);
    statusBar()->addPermanentWidget(lbServidor_);
    statusBar()->addPermanentWidget(lbUsuario_);
}

void TfrmPrincipal_Cliente::montaRelogios() {
    tmrRefresh.setInterval(10000);
    connect(&tmrRefresh, &QTimer::timeout, this, [this] {
        // Com uma pergunta aberta (de uma reconexão ou de outra tela) o elo espera: as perguntas
        // nunca se aninham.
        if (!QApplication::activeModalWidget())
            logica_->ChecaElo();
    });
    // Lets the logic pause and resume the link check. Starting a timer that is already running
    // restarts its 10-second count.
    logica_->LigaRelogioElo = [this](bool Ligado) {
        if (Ligado)
            tmrRefresh.start();
        else
            tmrRefresh.stop();
    };
    // Each connection restarts the link timer, even if the logic had stopped it. Without a dm,
    // only the start below applies.
    if (sessao_.dm)
        sessao_.dm->AoConectar = [this] { tmrRefresh.start(); };
    tmrRefresh.start();
    // Only the one-minute interval is set here; showEvent starts the timer, so no reminder pass
    // runs before the window is shown.
    tmrTarefas.setInterval(60000);
    connect(&tmrTarefas, &QTimer::timeout, logica_, &TPrincipalCliente::PassadaLembretes);
    // At 25 ms, Passo runs up to 40 times a second on the interface thread, so a single step has
    // to stay short or the window stops responding.
    tmr1.setInterval(25);
    connect(&tmr1, &QTimer::timeout, this, [this] { logica_->Historico().Passo(sessao_); });
    tmr1.start();
    // The timer is stopped during the call and restarted afterwards, so the interval counts from
    // the end of one query to the start of the next and queries do not overlap.
    connect(&tmrNews, &QTimer::timeout, this, [this] {
        tmrNews.stop();
        ExecutaIntegracaoBNM(TFuncaoBNM::fnPegarMensagem, qint64(winId()));
        tmrNews.start(IntervaloNovidadesMs);
    });
}

// Can be run again when rights change: it recomputes every tile, and the "no screens" label shows
// only if none ended up visible.
void TfrmPrincipal_Cliente::SetaAcesso() {
    bool algum = false;
    for (const TDefBloco& b : BlocosPrincipal()) {
        if (widgets::Tile* bloco = quadro_->tile(b.Nome)) {
            const bool visivel = BlocoVisivel(sessao_, registro_, b, true);
            bloco->setVisible(visivel);
            algum = algum || visivel;
        }
    }
    lbVazio_->setVisible(!algum);
    // Only the top edge moves: on a board 600 high it goes to 600 / 2 + 40 = 340, so the
    // top-aligned text starts just below the middle.
    lbVazio_->setGeometry(quadro_->rect().adjusted(0, quadro_->height() / 2 + 40, 0, 0));
}

// An Efeito other than 1, 2 or 3 keeps the Fade transition.
void TfrmPrincipal_Cliente::SetaConfiguracoes() {
    const TConfigTelaUsuario c = CarregaConfigTelaUsuario(sessao_);
    widgets::DetailTransition t = widgets::DetailTransition::Fade;
    switch (c.Efeito) {
    case 1:
        t = widgets::DetailTransition::Scroll;
        break;
    case 2:
        t = widgets::DetailTransition::SegmentedFade;
        break;
    case 3:
        t = widgets::DetailTransition::RandomSegmentedFade;
        break;
    default:
        break;
    }
    quadro_->setTransition(t, c.DuracaoMs);
    widgets::applySkin(c.Skin);
}

// The first frame gets the default text, and frame 1 gets the two counter texts. Visivel decides
// whether frame 1 takes part, so its texts are set even while it is hidden.
void TfrmPrincipal_Cliente::PoeContadores() {
    const TContadores& c = logica_->Contadores();
    const std::pair<const char*, TTextoContador> textos[] = {
        {"TileTarefas", TextoTarefas(c)},
        {"TileFluxoEmails", TextoFluxoEmails(c)},
        {"TileAcompanhamento", TextoAcompanhamento(c)},
        {"TileCaixas", TextoCaixasSemAtendente(c)},
        {"TileDicionario", TextoDicionario(c)},
    };
    for (const auto& [nome, t] : textos) {
        widgets::Tile* bloco = quadro_->tile(QLatin1String(nome));
        if (!bloco)
            continue;
        bloco->setText(t.Padrao);
        bloco->setFrameText(1, widgets::TileText::TopLeft, t.SuperiorEsquerdo);
        bloco->setFrameText(1, widgets::TileText::BottomLeft, t.InferiorEsquerdo);
        bloco->setFrameVisible(1, t.Visivel);
    }
}

// TileSobre is handled before the tag test because it opens a dialog instead of a detail page.
void TfrmPrincipal_Cliente::AbreTela(widgets::Tile* Bloco) {
    if (Bloco && Bloco->objectName() == QLatin1String("TileSobre")) {
        AbreSobre();
        return;
    }
    if (!Bloco || Bloco->tag() <= 0)
        return;
    // The cursor is put back before the null test, so a screen that cannot be obtained does not
    // leave it changed. The cast also gives null for an object that is not a widget.
    PoeCursor(true);
    auto* tela = qobject_cast<QWidget*>(registro_.PegaFormTela(Bloco->tag()));
    PoeCursor(false);
    if (!tela)
        return;
    if (quadro_->activeDetail() == tela)
        return;
    tela->setWindowTitle(Bloco->text());
    // The form is attached on the first opening and reused afterwards, while the title above is
    // refreshed from the tile each time.
    if (!Bloco->detail())
        Bloco->setDetail(tela);
    quadro_->openDetail(Bloco);
}

void TfrmPrincipal_Cliente::AbreSobre() {
    TfrmSobre sobre(this);
    sobre.exec();
}

// isHidden() is true for tiles that SetaAcesso hid, so a screen the user may not see is not opened
// by ID either.
void TfrmPrincipal_Cliente::AtivaTela(int IDTela) {
    if (widgets::Tile* bloco = quadro_->tileByTag(IDTela); bloco && !bloco->isHidden())
        AbreTela(bloco);
}

// Repositions the label now that the window is being shown, and starts the reminder timer. Showing
// the window again restarts its minute.
void TfrmPrincipal_Cliente::showEvent(QShowEvent* Evento) {
    QMainWindow::showEvent(Evento);
    lbVazio_->setGeometry(quadro_->rect().adjusted(0, quadro_->height() / 2 + 40, 0, 0));
    tmrTarefas.start();
}

void TfrmPrincipal_Cliente::resizeEvent(QResizeEvent* Evento) {
    QMainWindow::resizeEvent(Evento);
    lbVazio_->setGeometry(quadro_->rect().adjusted(0, quadro_->height() / 2 + 40, 0, 0));
}

// testFlag ignores extra modifiers, so Shift held along with Ctrl+Alt still matches. Ctrl+Alt+F12
// is consumed even when there is no JanelaEventos to show.
void TfrmPrincipal_Cliente::keyPressEvent(QKeyEvent* Evento) {
    const auto mods = Evento->modifiers();
    if (Evento->key() == Qt::Key_F12 && mods.testFlag(Qt::ControlModifier) &&
        mods.testFlag(Qt::AltModifier)) {
        if (JanelaEventos) {
            JanelaEventos->show();
            JanelaEventos->raise();
        }
        return;
    }
    // A tela de testes do desenvolvedor: só sob um depurador.
    if (Evento->key() == Qt::Key_F11 && mods.testFlag(Qt::ControlModifier) &&
        mods.testFlag(Qt::AltModifier)) {
        // An empty Depurando counts as false; the answer is passed on and AbreTelaTestes acts on
        // it.
        AbreTelaTestes(sessao_, this, Depurando && Depurando());
        return;
    }
    // Esc goes back to the board only while a page is open; otherwise the key follows the normal
    // handling.
    if (Evento->key() == Qt::Key_Escape && quadro_->isDetailOpen()) {
        quadro_->closeDetail();
        return;
    }
    QMainWindow::keyPressEvent(Evento);
}

// Once a close has been confirmed, fechando_ makes further close events be ignored, so the
// question is not repeated and Encerra is not run twice.
void TfrmPrincipal_Cliente::closeEvent(QCloseEvent* Evento) {
    if (fechando_ || !logica_->ConfirmaFechamento()) {
        Evento->ignore();
        return;
    }
    fechando_ = true;
    // Must precede the lines below, since the default ending terminates the process and nothing
    // after it would run.
    logica_->Encerra();
    if (FimDoPrograma)
        FimDoPrograma();
    else
        KillApplication(false);
}

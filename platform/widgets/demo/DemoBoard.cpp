/*
 * Builds sample content for a tile board from fixed tables. fillBoard() first creates the tiles
 * from one table, with the colour index and the tag of each row choosing its gradient and glyph,
 * and then adds a second set of frames to some of them, found again by object name. The names in
 * the table and in the badge calls must therefore stay equal. makeDetail() is independent of this
 * and builds a screen that a caller can attach to a tile.
 */
#include "platform/widgets/demo/DemoBoard.h"

#include "common/untCores.h"
#include "platform/widgets/Glyphs.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace widgets::demo {

namespace {

// One row of the board. The tag also selects the glyph in glyphFor(), and the name is the key by
// which the badge step finds the tile again.
struct Example {
    const char* name;
    int tag;
    TileSize size;
    int group;
    const char* text;
    int colour; // index into the palette list below
};

// A colour added here needs its own case in paletteColour(), or it is shown as AzulEscuro.
enum { Verde, Amarelo, Vermelho, Azul, Preto, AzulEscuro };

// The rows are added to the board in this order. Tags need not be consecutive, but a repeated tag
// would also repeat the glyph.
const Example kTiles[] = {
    {"TileEmail", 1, TileSize::ExtraLarge, 0, "E-mails", Verde},
    {"TileTarefas", 9, TileSize::Large, 0, "Tarefas", Vermelho},
    {"TilePresenciais", 17, TileSize::Large, 0, "Atendimentos Telefônicos e Presenciais", Azul},
    {"TileChats", 18, TileSize::Small, 0, "Chats Online", Vermelho},
    {"TileTickets", 8, TileSize::Small, 0, "Todos os Tickets", Amarelo},
    {"TileClientes", 7, TileSize::Small, 0, "Clientes", Azul},
    {"TileConfiguracoes", 2, TileSize::Small, 0, "Configurações", Preto},
    {"TileCaixas", 3, TileSize::Large, 1, "Caixas", Azul},
    {"TileAcompanhamento", 14, TileSize::Large, 1, "Acompanhamento de Clientes", Verde},
    {"TileDicionario", 16, TileSize::Large, 1, "Gerenciar Corretor Ortográfico", Preto},
    {"TileFluxoEmails", 10, TileSize::ExtraLarge, 1, "Fluxo de E-mails", Vermelho},
    {"TileAssinaturas", 4, TileSize::Small, 1, "Assinaturas", Amarelo},
    {"TileGraficos", 12, TileSize::Small, 1, "Resumos e Gráficos", Verde},
    {"TileRelatorios", 15, TileSize::Large, 2, "Relatórios", Preto},
    {"TileUsuarios", 5, TileSize::Small, 2, "Usuários do Sistema", AzulEscuro},
    {"TileGruposAcesso", 6, TileSize::Small, 2, "Grupos de Acesso", AzulEscuro},
    {"TileSobre", 0, TileSize::Large, 2, "Sobre o Vexor Desk", Azul},
};

QColor paletteColour(int index) {
    // Built on the first call and shared by the later ones.
    static const TCoresPermitidas cores;
    switch (index) {
    case Verde:
        return cores.Verde;
    case Amarelo:
        return cores.Amarelo;
    case Vermelho:
        return cores.Vermelho;
    case Azul:
        return cores.Azul;
    case Preto:
        return cores.Preto;
    // Takes AzulEscuro as well as an index outside the enum.
    default:
        return cores.AzulEscuro;
    }
}

// The gradient ends with the colour plus 0F0F0F, channel by channel as in a packed colour value.
QColor gradientEnd(const QColor& c) {
    // Red goes in the low byte: (0x10, 0x20, 0x30) packs to 0x302010, the sum is 0x3F2F1F, and it
    // unpacks to (0x1F, 0x2F, 0x3F).
    const quint32 bgr = quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
    // The sum is made on the whole value, so a channel above 0xF0 carries into the next: red 0xF8
    // becomes 0x07 and green gains one more. The mask drops the carry out of blue.
    const quint32 sum = (bgr + 0x0F0F0Fu) & 0xFFFFFFu;
    return QColor(int(sum & 0xFF), int((sum >> 8) & 0xFF), int((sum >> 16) & 0xFF));
}

} // namespace

char32_t glyphFor(int tag) {
    switch (tag) {
    case 1:
        return 0xf0e0; // envelope
    case 2:
        return 0xf085; // cogs
    case 3:
        return 0xf01c; // inbox
    case 4:
        return 0xf040; // pencil
    case 5:
        return 0xf0c0; // users
    case 6:
        return 0xf132; // shield
    case 7:
        return 0xf2b9; // address book
    case 8:
        return 0xf145; // ticket
    case 9:
        return 0xf0ae; // tasks
    case 10:
        return 0xf0ec; // exchange
    case 12:
        return 0xf080; // bar chart
    case 14:
        return 0xf1e5; // binoculars
    case 15:
        return 0xf0f6; // file text
    case 16:
        return 0xf02d; // book
    case 17:
        return 0xf095; // phone
    case 18:
        return 0xf086; // comments
    // Tag 0 (TileSobre) comes here, as does a tag without a case of its own.
    default:
        return 0xf05a; // info circle
    }
}

void fillBoard(TileBoard* board, bool badges) {
    board->setTitle(QStringLiteral("Vexor Desk"));
    board->setBackground(QColor(191, 219, 255), QColor(191, 219, 255));
    // The tiles must exist before the badge calls below, which look them up by name. Captions are
    // read as UTF-8 because they hold accented letters; the object names are plain ASCII.
    for (const Example& e : kTiles) {
        Tile* t =
            board->addTile(QString::fromLatin1(e.name), e.tag, e.size, e.group, QString::fromUtf8(e.text));
        const QColor c = paletteColour(e.colour);
        t->setGradient(c, gradientEnd(c));
        t->setGlyph(fontGlyphIcon(QStringLiteral("FontAwesome"), glyphFor(e.tag)));
    }
    // Adds the badge frame even when badges is false; the texts, the new caption and the
    // visibility are then left out. The tile name must be one from kTiles, since the tile found is
    // used straight away.
    const auto badge = [&](const char* tile, const char* frame, const QString& top, const QString& bottom,
                           const QString& main, bool animated) {
        Tile* t = board->tile(QString::fromLatin1(tile));
        const int i = t->addFrame(QString::fromLatin1(frame));
        t->setFrameAnimatedText(i, animated);
        if (!badges)
            return;
        t->setFrameText(i, TileText::TopLeft, top);
        t->setFrameText(i, TileText::BottomLeft, bottom);
        // An empty main text keeps the caption from the table, as for TileCaixas.
        if (!main.isEmpty())
            t->setText(main);
        t->setFrameVisible(i, true);
    };
    // The count in the caption is the sum of the lines in the badge: 3 new and 1 postponed make 4.
    badge("TileTarefas", "TileTarefas_TemPendentes", QStringLiteral("Você tem tarefas pendentes."),
          QStringLiteral("3 novas\n1 adiada"), QStringLiteral("Tarefas (4)"), false);
    badge("TileFluxoEmails", "TileFluxoEmails_EmPausa", QString(),
          QStringLiteral("Atenção!\n\n2 Usuários foram colocados Em Pausa"),
          QStringLiteral("Fluxo de E-mails (2)"), false);
    badge("TileAcompanhamento", "TileAcompanhamento_TemClientes", QString(), QStringLiteral("5 clientes"),
          QStringLiteral("Acompanhamento de Clientes (5)"), false);
    badge("TileCaixas", "TileCaixas_SemAtendente", QStringLiteral("Existem caixas sem atendentes"),
          QStringLiteral("2 caixa(s)"), QString(), true);
    badge("TileDicionario", "TileDicionario_TemPendentes",
          QStringLiteral("Existem palavras aguardando aprovação"), QStringLiteral("12 palavras"),
          QStringLiteral("Gerenciar Corretor Ortográfico (12)"), false);
}

QWidget* makeDetail(const QString& caption) {
    // Created without a parent, so the caller must take ownership. The controls and the model
    // below hang from this widget and are deleted with it.
    auto* w = new QWidget;
    w->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* form = new QFormLayout;
    auto* search = new QLineEdit(w);
    search->setObjectName(QStringLiteral("edtPesquisa"));
    search->setPlaceholderText(QStringLiteral("Pesquisar..."));
    form->addRow(QStringLiteral("Pesquisa:"), search);
    layout->addLayout(form);
    // The model gets w as parent because a QTableView does not own the model it shows.
    auto* model = new QStandardItemModel(0, 3, w);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("Situação")});
    const char* rows[][3] = {{"1", "Suporte técnico", "Ativo"},
                             {"2", "Financeiro", "Ativo"},
                             {"3", "Comercial", "Em pausa"},
                             {"4", "Atendimento geral", "Ativo"}};
    // appendRow() takes ownership of the items.
    for (const auto& r : rows)
        model->appendRow({new QStandardItem(QString::fromUtf8(r[0])),
                          new QStandardItem(QString::fromUtf8(r[1])),
                          new QStandardItem(QString::fromUtf8(r[2]))});
    auto* table = new QTableView(w);
    table->setModel(model);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    // Must follow setModel(): before it the view has no columns whose width could be set.
    table->setColumnWidth(1, 320);
    // The stretch factor gives the table the height left over by the form and the buttons.
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("&Novo"), w));
    buttons->addWidget(new QPushButton(QStringLiteral("&Salvar"), w));
    layout->addLayout(buttons);
    return w;
}

} // namespace widgets::demo

/*
 * Shows and edits the properties of what is chosen on the canvas: the selected components, a band,
 * or the report itself when neither is chosen. ids_ and banda_ hold that choice, and preenche
 * rebuilds the table from it. An edit goes through muda, which asks the model for a change and
 * puts it on the canvas's undo stack; the model's signals then lead back to mostra, which drops
 * what no longer exists and refills the table. Edits made in table items or colour fields are
 * queued, so the table is not rebuilt inside the signal of the editor it replaces.
 */
#include "reports/designer/untDesignerPropriedades.h"

#include "platform/report/LayoutCommands.h"
#include "reports/designer/untDesignerCanvas.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

using report::PropertyKind;

namespace {

// The keys are the model's property names. The map is built on first use and shared by all later
// calls.
const std::map<QString, QString>& rotulos() {
    static const std::map<QString, QString> m = {
        {"name", "Nome"},
        {"left", "Esquerda (mm)"},
        {"top", "Topo (mm)"},
        {"width", "Largura (mm)"},
        {"height", "Altura (mm)"},
        {"visible", "Visível"},
        {"text", "Texto"},
        {"pipeline", "Pipeline"},
        {"field", "Campo"},
        {"format", "Formato"},
        {"font.family", "Fonte"},
        {"font.size", "Tamanho da fonte"},
        {"font.bold", "Negrito"},
        {"font.italic", "Itálico"},
        {"font.underline", "Sublinhado"},
        {"font.color", "Cor da fonte"},
        {"align", "Alinhamento"},
        {"backColor", "Cor de fundo"},
        {"wordWrap", "Quebra linhas"},
        {"stretch", "Estica"},
        {"variable", "Variável"},
        {"function", "Função"},
        {"reset", "Zera em"},
        {"position", "Posição"},
        {"penColor", "Cor da linha"},
        {"penWidth", "Espessura (mm)"},
        {"penStyle", "Estilo da linha"},
        {"shape", "Forma"},
        {"brushColor", "Cor do preenchimento"},
        {"brushStyle", "Preenchimento"},
        {"keepAspect", "Mantém a proporção"},
        {"report.pipeline", "Pipeline do sub-relatório"},
        {"printOnFirstPage", "Imprime na primeira página"},
        {"printOnLastPage", "Imprime na última página"},
        {"page.width", "Largura da página (mm)"},
        {"page.height", "Altura da página (mm)"},
        {"page.marginLeft", "Margem esquerda (mm)"},
        {"page.marginTop", "Margem de cima (mm)"},
        {"page.marginRight", "Margem direita (mm)"},
        {"page.marginBottom", "Margem de baixo (mm)"},
        {"twoPass", "Duas passadas"},
    };
    return m;
}

// Os valores das escolhas como a pessoa os lê.
QString textoDaEscolha(const QString& Valor) {
    // One key can serve several properties: "left" is both a text alignment and a line position.
    // Only the shown text is translated; the combo box keeps the original value as its item data.
    static const std::map<QString, QString> m = {
        {"left", "Esquerda"},
        {"center", "Centro"},
        {"right", "Direita"},
        {"justify", "Justificado"},
        {"top", "Em cima"},
        {"bottom", "Embaixo"},
        {"solid", "Sólido"},
        {"dash", "Tracejado"},
        {"dot", "Pontilhado"},
        {"dashDot", "Traço e ponto"},
        {"none", "Nenhum"},
        {"rectangle", "Retângulo"},
        {"square", "Quadrado"},
        {"roundRect", "Retângulo arredondado"},
        {"roundSquare", "Quadrado arredondado"},
        {"ellipse", "Elipse"},
        {"circle", "Círculo"},
        {"clear", "Transparente"},
        {"horizontal", "Horizontal"},
        {"vertical", "Vertical"},
        {"fDiagonal", "Diagonal /"},
        {"bDiagonal", "Diagonal \\"},
        {"cross", "Cruzado"},
        {"diagCross", "Cruzado diagonal"},
        {"pageNumber", "Página"},
        {"pageCount", "Total de páginas"},
        {"pageNofM", "Página N de M"},
        {"date", "Data"},
        {"time", "Hora"},
        {"dateTime", "Data e hora"},
        {"sum", "Soma"},
        {"count", "Contagem"},
        {"min", "Mínimo"},
        {"max", "Máximo"},
        {"average", "Média"},
    };
    const auto it = m.find(Valor);
    // A value without a translation is shown as the model gives it.
    return it == m.end() ? Valor : it->second;
}

QString textoDoValor(const QVariant& V, PropertyKind Tipo) {
    // An invalid value means that the selected components differ, and it is shown as an empty
    // cell.
    if (!V.isValid())
        return QString();
    switch (Tipo) {
    case PropertyKind::Number: {
        // Com a vírgula decimal do português ("5,027"); a edição aceita vírgula ou ponto.
        QLocale br(QLocale::Portuguese, QLocale::Brazil);
        // Without group separators 1234.5 is shown as "1234,5". With them it would be "1.234,5",
        // which aoMudarItem would turn into "1.234.5" and fail to read as a number.
        br.setNumberOptions(QLocale::OmitGroupSeparator);
        return br.toString(V.toDouble(), 'g', 8);
    }
    case PropertyKind::Color: {
        const QColor c = V.value<QColor>();
        // An opaque colour is written as #rrggbb and any other as #aarrggbb, so the transparency
        // is not lost when the text is edited: red with alpha 128 reads "#80ff0000".
        return c.isValid() ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb)
                           : QStringLiteral("transparente");
    }
    default:
        return V.toString();
    }
}

} // namespace

// A property missing from the map is shown under its own name, so a new one works before it has a
// label.
QString TDesignerPropriedades::rotulo(const QString& Propriedade) {
    const auto it = rotulos().find(Propriedade);
    return it == rotulos().end() ? Propriedade : it->second;
}

// Canvas must not be null: the model is taken from it in the initialiser list. The table is filled
// once at the end, before any signal arrives.
TDesignerPropriedades::TDesignerPropriedades(TDesignerCanvas* Canvas, QWidget* parent)
    : QWidget(parent), canvas_(Canvas), modelo_(Canvas->model()), tabela_(new QTableWidget(this)),
      aviso_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabela_->setColumnCount(2);
    tabela_->setHorizontalHeaderLabels({QStringLiteral("Propriedade"), QStringLiteral("Valor")});
    tabela_->verticalHeader()->hide();
    tabela_->horizontalHeader()->setStretchLastSection(true);
    tabela_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tabela_);
    aviso_->setWordWrap(true);
    aviso_->setStyleSheet(QStringLiteral("color: #b00020"));
    aviso_->hide();
    layout->addWidget(aviso_);

    connect(tabela_, &QTableWidget::itemChanged, this, &TDesignerPropriedades::aoMudarItem);
    connect(canvas_, &TDesignerCanvas::selecaoMudou, this, [this](const QList<int>& Ids) {
        ids_ = Ids;
        // Components and a band are not shown together, so a selection clears the band. An empty
        // selection leaves banda_ alone; otherwise a band chosen just before would be lost.
        if (!Ids.isEmpty())
            banda_ = -1;
        setErro(QString());
        preenche();
    });
    connect(canvas_, &TDesignerCanvas::bandaEscolhida, this, [this](int Banda) {
        banda_ = Banda;
        // The mirror of the rule above: a chosen band clears the component ids, while a negative
        // number only says that no band is chosen.
        if (Banda >= 0)
            ids_.clear();
        setErro(QString());
        preenche();
    });
    // Changes refused on the canvas itself use the same warning line as those refused here.
    connect(canvas_, &TDesignerCanvas::alteracaoRecusada, this, &TDesignerPropriedades::setErro);
    // Both signals have the same signature, which is what lets them share one list. mostra takes
    // no arguments, so those of the signal are dropped.
    for (auto sinal : {&report::LayoutModel::componentsChanged, &report::LayoutModel::componentsRemoved})
        connect(modelo_, sinal, this, &TDesignerPropriedades::mostra);
    connect(modelo_, &report::LayoutModel::bandChanged, this, &TDesignerPropriedades::mostra);
    // After a reset the old ids say nothing about the new layout, so the choice is cleared without
    // checking whether they exist.
    connect(modelo_, &report::LayoutModel::layoutReset, this, [this] {
        ids_.clear();
        banda_ = -1;
        preenche();
    });
    connect(modelo_, &report::LayoutModel::bandsChanged, this, &TDesignerPropriedades::mostra);
    connect(modelo_, &report::LayoutModel::settingsChanged, this, &TDesignerPropriedades::mostra);
    preenche();
}

// Brings the choice into line with the model before refilling. If 4, 7 and 9 were selected and 7
// was removed, 4 and 9 remain; if nothing remains, the panel goes back to the report's properties.
void TDesignerPropriedades::mostra() {
    QList<int> vivos;
    for (int id : ids_)
        if (modelo_->isAttached(id))
            vivos << id;
    ids_ = vivos;
    bool bandaExiste = false;
    for (const report::BandInfo& b : modelo_->bands())
        bandaExiste = bandaExiste || b.id == banda_;
    if (!bandaExiste)
        banda_ = -1;
    preenche();
}

QStringList TDesignerPropriedades::propriedades() const {
    QStringList out;
    for (const report::PropertyInfo& p : props_)
        out << p.name;
    return out;
}

// Reads from the same target that muda writes to. For several components it returns the value only
// if they agree: widths 30, 30 and 30 give 30, while 30, 30 and 45 give an invalid QVariant, which
// the table shows as undefined.
QVariant TDesignerPropriedades::valor(const QString& Propriedade) const {
    if (banda_ < 0 && ids_.isEmpty())
        return modelo_->reportProperty(Propriedade);
    if (banda_ >= 0)
        return report::LayoutModel::bandProperty(modelo_->band(banda_), Propriedade);
    QVariant v;
    for (int id : ids_) {
        const QVariant este = report::LayoutModel::property(modelo_->component(id), Propriedade);
        if (!v.isValid())
            v = este;
        else if (v != este)
            return QVariant();
    }
    return v;
}

// Rebuilds all rows from the current choice. It does not touch the warning, so an error set just
// before stays visible.
void TDesignerPropriedades::preenche() {
    props_.clear();
    if (banda_ < 0 && ids_.isEmpty()) {
        props_ = report::LayoutModel::reportProperties();
    } else if (banda_ >= 0) {
        props_ = report::LayoutModel::bandProperties();
    } else if (!ids_.isEmpty()) {
        // As propriedades comuns a todos os tipos selecionados, na ordem do primeiro.
        props_ = report::LayoutModel::properties(modelo_->component(ids_.first()).type);
        for (int id : ids_.mid(1)) {
            const auto deste = report::LayoutModel::properties(modelo_->component(id).type);
            // Each further component removes the properties its type lacks. Only the names are
            // compared; the kind and choices come from the first component.
            std::erase_if(props_, [&](const report::PropertyInfo& p) {
                return std::none_of(deste.begin(), deste.end(),
                                    [&](const auto& q) { return q.name == p.name; });
            });
        }
        // With several components the name row is left out, so one name cannot be written to all
        // of them.
        if (ids_.size() > 1)
            std::erase_if(props_,
                          [](const report::PropertyInfo& p) { return p.name == QLatin1String("name"); });
    }
    // Placing items in the table emits itemChanged. While this flag is set aoMudarItem ignores it;
    // otherwise filling the table would write the values back to the model.
    preenchendo_ = true;
    tabela_->clearContents();
    tabela_->setRowCount(int(props_.size()));
    for (int linha = 0; linha < int(props_.size()); ++linha) {
        const report::PropertyInfo& p = props_[size_t(linha)];
        auto* nome = new QTableWidgetItem(rotulo(p.name));
        nome->setFlags(Qt::ItemIsEnabled);
        nome->setData(Qt::UserRole, p.name);
        tabela_->setItem(linha, 0, nome);
        const QVariant v = valor(p.name);
        auto* item = new QTableWidgetItem;
        // The property name goes with the item, and aoMudarItem uses it to find the property, not
        // the row number or the translated label.
        item->setData(Qt::UserRole, p.name);
        switch (p.kind) {
        case PropertyKind::Bool:
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // Differing values show as a partial check. The item is not user-tristate, so a click
            // leads to a definite state.
            item->setCheckState(!v.isValid() ? Qt::PartiallyChecked
                                : v.toBool() ? Qt::Checked
                                             : Qt::Unchecked);
            break;
        case PropertyKind::Choice: {
            item->setFlags(Qt::ItemIsEnabled);
            auto* combo = new QComboBox(tabela_);
            for (const QString& c : p.choices)
                combo->addItem(textoDaEscolha(c), c);
            // Index -1 leaves the combo box blank, both for differing values and for one that is
            // not among the choices.
            combo->setCurrentIndex(v.isValid() ? p.choices.indexOf(v.toString()) : -1);
            // A copy is captured, because p points into props_, which is cleared at the next
            // refill.
            const QString nomeProp = p.name;
            // activated comes only from the user's choice, so setting the current index above does
            // not trigger an edit.
            connect(combo, &QComboBox::activated, this,
                    [this, combo, nomeProp](int i) { muda(nomeProp, combo->itemData(i)); });
            tabela_->setCellWidget(linha, 1, combo);
            break;
        }
        case PropertyKind::MultilineText: {
            item->setFlags(Qt::ItemIsEnabled);
            // The button shows only the first line: a text with the lines "Total" and "geral"
            // reads "Total …".
            auto* botao = new QPushButton(
                v.toString().section(QLatin1Char('\n'), 0, 0) + QStringLiteral(" …"), tabela_);
            const QString nomeProp = p.name;
            connect(botao, &QPushButton::clicked, this, [this, nomeProp] {
                bool ok = false;
                // The text is read again at the click, so the dialog opens with the model's
                // current value and not with the one from when the row was built.
                const QString t = QInputDialog::getMultiLineText(this, rotulo(nomeProp), rotulo(nomeProp),
                                                                 valor(nomeProp).toString(), &ok);
                if (ok)
                    muda(nomeProp, t);
            });
            tabela_->setCellWidget(linha, 1, botao);
            break;
        }
        case PropertyKind::Color:
            item->setFlags(Qt::ItemIsEnabled);
            tabela_->setCellWidget(linha, 1, editorCor(p.name, v));
            break;
        default:
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            item->setText(textoDoValor(v, p.kind));
            break;
        }
        tabela_->setItem(linha, 1, item);
    }
    tabela_->resizeColumnToContents(0);
    preenchendo_ = false;
}

// Builds the cell for a colour. The text field and the colour dialog are two ways to the same muda
// call.
QWidget* TDesignerPropriedades::editorCor(const QString& Propriedade, const QVariant& v) {
    // O texto (nome, #rrggbb ou "transparente") e o botão da paleta de cores.
    auto* caixa = new QWidget(tabela_);
    auto* linhaCor = new QHBoxLayout(caixa);
    linhaCor->setContentsMargins(0, 0, 0, 0);
    linhaCor->setSpacing(1);
    auto* texto = new QLineEdit(textoDoValor(v, PropertyKind::Color), caixa);
    texto->setFrame(false);
    auto* botao = new QToolButton(caixa);
    botao->setText(QStringLiteral("…"));
    botao->setToolTip(QStringLiteral("Escolher a cor"));
    // The swatch appears only for a definite colour; transparent and differing values have none.
    if (v.value<QColor>().isValid()) {
        QPixmap amostra(12, 12);
        amostra.fill(v.value<QColor>());
        botao->setIcon(amostra);
        botao->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    linhaCor->addWidget(texto, 1);
    linhaCor->addWidget(botao);
    const QString nomeProp = Propriedade;
    connect(texto, &QLineEdit::editingFinished, this, [this, texto, nomeProp] {
        const QString t = texto->text().trimmed();
        // editingFinished also comes when the field merely loses focus. Comparing with the current
        // text avoids an edit in that case, and for differing values the empty field matches the
        // empty text.
        if (t == textoDoValor(valor(nomeProp), PropertyKind::Color))
            return;
        // The word shown to the user is turned back into the colour name Qt knows. Other text goes
        // to the model as typed.
        const QVariant cor = t == QLatin1String("transparente") ? QStringLiteral("transparent") : t;
        QMetaObject::invokeMethod(
            this, [this, nomeProp, cor] { muda(nomeProp, cor); }, Qt::QueuedConnection);
    });
    connect(botao, &QToolButton::clicked, this, [this, nomeProp] {
        const QColor atual = valor(nomeProp).value<QColor>();
        const QColor cor = QColorDialog::getColor(atual.isValid() ? atual : QColor(Qt::white), this,
                                                  rotulo(nomeProp), QColorDialog::ShowAlphaChannel);
        // Cancelling the dialog returns an invalid colour, and then nothing changes.
        if (cor.isValid())
            muda(nomeProp, cor);
    });
    return caixa;
}

void TDesignerPropriedades::aoMudarItem(QTableWidgetItem* Item) {
    // Skips the signals caused by preenche itself and those of the label column.
    if (preenchendo_ || Item->column() != 1)
        return;
    const QString nome = Item->data(Qt::UserRole).toString();
    const auto p = std::find_if(props_.begin(), props_.end(), [&](const auto& x) { return x.name == nome; });
    if (p == props_.end())
        return;
    QVariant v;
    switch (p->kind) {
    case PropertyKind::Bool:
        // A partial check stands for differing values and is not a value to write.
        if (Item->checkState() == Qt::PartiallyChecked)
            return;
        v = Item->checkState() == Qt::Checked;
        break;
    case PropertyKind::Number: {
        bool ok = false;
        // "5,027" and "5.027" both give 5.027. Text that is not a number is passed on as typed,
        // leaving the answer to the model.
        const double d = QString(Item->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        v = ok ? QVariant(d) : QVariant(Item->text());
        break;
    }
    case PropertyKind::Color:
        v = Item->text().trimmed() == QLatin1String("transparente") ? QStringLiteral("transparent")
                                                                    : Item->text();
        break;
    default:
        v = Item->text();
        break;
    }
    // Ao mudar, o modelo avisa e a tabela é refeita: não dentro do sinal do próprio item.
    QMetaObject::invokeMethod(
        this, [this, nome, v] { muda(nome, v); }, Qt::QueuedConnection);
}

// Writes to the band, the report or the selected components, chosen by the same rule as valor.
// Returns false only when the model gives an error; the table is then refilled, so the rejected
// input gives way to the current value.
bool TDesignerPropriedades::muda(const QString& Propriedade, const QVariant& Valor) {
    report::LayoutChange alteracao = banda_ >= 0      ? modelo_->setBandProperty(banda_, Propriedade, Valor)
                                     : ids_.isEmpty() ? modelo_->setReportProperty(Propriedade, Valor)
                                                      : modelo_->setProperty(ids_, Propriedade, Valor);
    if (!alteracao.error.isEmpty()) {
        setErro(alteracao.error);
        preenche();
        return false;
    }
    setErro(QString());
    // When pushChange returns false the table is refilled here, so the cell shows the model's
    // value again instead of what was typed.
    if (!report::pushChange(canvas_->pilha(), modelo_, std::move(alteracao),
                            QStringLiteral("Propriedade %1").arg(rotulo(Propriedade))))
        preenche();
    return true;
}

// An empty text clears the error and hides the warning line.
void TDesignerPropriedades::setErro(const QString& Texto) {
    erro_ = Texto;
    aviso_->setText(Texto);
    aviso_->setVisible(!Texto.isEmpty());
}

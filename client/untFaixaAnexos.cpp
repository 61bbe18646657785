/*
 * Shows attachments as clickable labels in a scrolling strip and opens or saves them through
 * background copies. Mostra builds the labels, a click leads to MenuAnexo, and the chosen entry
 * starts a copy whose result comes back as text. The copies share the pendentes_ counter, which
 * drives the busy cursor, Ocupado and Espera, so each increment must be matched by one termina.
 */
#include "client/untFaixaAnexos.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

namespace {

// Um rótulo de anexo: o botão esquerdo abre o menu do anexo.
class TRotuloAnexo : public QLabel {
public:
    TRotuloAnexo(const QString& Texto, QWidget* Dono, std::function<void(const QPoint&)> Clique)
        : QLabel(Texto, Dono), clique_(std::move(Clique)) {
        // File names are shown literally; with automatic format a name containing markup would be
        // rendered as rich text.
        setTextFormat(Qt::PlainText);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && isEnabled())
            clique_(e->globalPosition().toPoint());
    }

private:
    std::function<void(const QPoint&)> clique_;
};

// Empty text means success throughout these routines, so results can be passed here without
// testing them first.
void Avisa(const QString& Erro) {
    if (!Erro.isEmpty())
        Mensagem(Erro, QStringLiteral("Atenção"), MB_OK | MB_ICONWARNING);
}

} // namespace

TFaixaAnexos::TFaixaAnexos(QWidget* Dono) : QScrollArea(Dono), PedePasta([] { return AbrePasta(); }) {
    setObjectName(QStringLiteral("pnlAnexos"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hide();
}

void TFaixaAnexos::Mostra(const QList<TAnexoItem>& Anexos) {
    Limpa();
    anexos_ = Anexos;
    if (anexos_.isEmpty())
        return;
    auto* faixa = new QWidget;
    auto* l = new QHBoxLayout(faixa);
    l->setContentsMargins(2, 0, 2, 0);
    l->setSpacing(8);
    for (const TAnexoItem& a : anexos_) {
        const QString texto = a.Disponivel()
                                  ? QStringLiteral(" %1 (%2)").arg(a.Nome, FormataTamanho(double(a.Tamanho)))
                                  : QStringLiteral(" %1 (indisponível)").arg(a.Nome);
        // The label captures its own copy of the item, so its menu does not depend on anexos_
        // keeping the same contents.
        auto* r = new TRotuloAnexo(texto, faixa, [this, a](const QPoint& p) { MenuAnexo(a, p); });
        r->setToolTip(a.Disponivel() ? a.Caminho : QStringLiteral("Anexo indisponível"));
        r->setEnabled(a.Disponivel());
        if (a.Disponivel()) {
            r->setCursor(Qt::PointingHandCursor);
            r->setStyleSheet(QStringLiteral("color: #1f5fb0"));
        }
        l->addWidget(r);
    }
    l->addStretch(1);
    setWidget(faixa);
    show();
    // Sem espaço para todos: a barra de rolagem aparece embaixo dos rótulos.
    setFixedHeight(faixa->sizeHint().width() > viewport()->width() ? 40 : 24);
}

// takeWidget hands ownership back to the caller, so without deleteLater the old labels would leak.
// The destruction is left to the event loop instead of happening in the middle of this call.
void TFaixaAnexos::Limpa() {
    hide();
    anexos_.clear();
    if (QWidget* w = takeWidget())
        w->deleteLater();
}

void TFaixaAnexos::MenuAnexo(const TAnexoItem& Anexo, const QPoint& Onde) {
    QMenu mnuAnexos(this);
    mnuAnexos.setObjectName(QStringLiteral("mnuAnexos"));
    QAction* abrir = mnuAnexos.addAction(QStringLiteral("Abrir Anexo"));
    QAction* salvar = mnuAnexos.addAction(QStringLiteral("Salvar Anexo"));
    QAction* todos = mnuAnexos.addAction(QStringLiteral("Salvar Todos"));
    QAction* escolhida = mnuAnexos.exec(Onde);
    if (escolhida == abrir)
        AbreAnexo(Anexo);
    else if (escolhida == salvar)
        SalvaAnexo(Anexo);
    else if (escolhida == todos)
        SalvaTodos();
}

// Fim can run before this function returns: an unavailable attachment takes the first branch and
// never starts a copy. Otherwise the result is a path, or "!" followed by the error, so "!Falha"
// shows "Falha" and opens nothing. The callback holds Fim by value because the caller's reference
// may be gone by then.
void AbreAnexoSemEsperar(QObject* Dono, const TAnexoItem& Anexo, const std::function<void()>& Fim) {
    if (!Anexo.Disponivel()) {
        Avisa(::AbreAnexo(Anexo));
        if (Fim)
            Fim();
        return;
    }
    // A recusa e a cópia particular na thread de trabalho (o caminho da cópia, ou "!" e o erro);
    // o programa do tipo abre a cópia aqui.
    RodaCopia(
        Dono, [Anexo] { return CopiaParaAbrir(Anexo); },
        [Fim](const QString& Copia) {
            if (Copia.startsWith(u'!'))
                Avisa(Copia.mid(1));
            else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Copia)))
                Avisa(
                    QStringLiteral("Nenhum programa abriu o anexo \"%1\".").arg(QFileInfo(Copia).fileName()));
            if (Fim)
                Fim();
        });
}

// With two overlapping copies the counter goes 1, 2, 1, 0: the cursor changes at the first and is
// restored only after the last.
void TFaixaAnexos::roda(std::function<QString()> Trabalho, std::function<void(const QString&)> Volta) {
    if (pendentes_++ == 0)
        setCursor(Qt::BusyCursor);
    RodaCopia(this, std::move(Trabalho), [this, Volta = std::move(Volta)](const QString& r) {
        // Comes before Volta because that may show a message box, and the strip would look busy
        // until the person closed it.
        termina();
        Volta(r);
    });
}

void TFaixaAnexos::termina() {
    if (--pendentes_ == 0)
        unsetCursor();
}

// Handles events in slices of up to 20 ms so the copies can report back. It returns false when
// time runs out with copies pending; with ms at 0 it only reports the present state.
bool TFaixaAnexos::Espera(int ms) {
    const QDeadlineTimer prazo(ms);
    while (pendentes_ > 0 && !prazo.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pendentes_ == 0;
}

void TFaixaAnexos::AbreAnexo(const TAnexoItem& Anexo) {
    // Counted before the call, since for an unavailable attachment termina runs inside it and must
    // find the counter already raised.
    if (pendentes_++ == 0)
        setCursor(Qt::BusyCursor);
    AbreAnexoSemEsperar(this, Anexo, [this] { termina(); });
}

void TFaixaAnexos::SalvaAnexo(const TAnexoItem& Anexo) {
    if (!Anexo.Disponivel())
        return;
    // A PedePasta without a function counts as a cancelled choice, the same as an empty folder.
    const QString pasta = PedePasta ? PedePasta() : QString();
    if (pasta.isEmpty())
        return;
    // The target name comes from the file's path, not from the Nome shown on the label.
    const QString destino = AddSlash(pasta) + QFileInfo(Anexo.Caminho).fileName();
    // Um arquivo com o mesmo nome na pasta só é substituído quando a pessoa confirma.
    if (QFileInfo::exists(destino) &&
        Mensagem(QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?").arg(destino),
                 QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The work receives copies of the item and the target, as it runs on another thread after this
    // method has returned. The :: selects the free function instead of this method.
    roda([Anexo, destino] { return ::SalvaAnexo(Anexo, destino); }, [](const QString& Erro) { Avisa(Erro); });
}

void TFaixaAnexos::SalvaTodos() {
    const QString pasta = PedePasta ? PedePasta() : QString();
    if (pasta.isEmpty())
        return;
    // The list is copied into the work, so a Mostra or Limpa during the copy does not change what
    // is being saved.
    roda([anexos = anexos_, pasta] { return SalvaTodosNaPasta(anexos, pasta); },
         [](const QString& Erros) { Avisa(Erros); });
}

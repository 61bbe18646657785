/*
 * Loads a spelling dictionary once on a low-priority thread and answers word lookups from it. The
 * single instance is created and registered as the lookup before loading begins, so callers get
 * false until the loader publishes the result and the status turns ready.
 */
#include "client/logic/untDicionarioCompleto.h"

#include "common/untFuncoesSQL.h"

#include <QLocale>

namespace {
std::unique_ptr<TDicionarioCompleto>& Instancia() {
    static std::unique_ptr<TDicionarioCompleto> dicionario;
    return dicionario;
}
} // namespace

QString ArquivoDicionarioCompleto() {
    return QStringLiteral("/usr/share/hunspell/pt_BR");
}

TDicionarioCompleto::TDicionarioCompleto() = default;
TDicionarioCompleto::~TDicionarioCompleto() = default;

bool TDicionarioCompleto::Existe(const QString& APalavra) const {
    if (Status() != dcsPronto || !dicionario_)
        return false;
    // Trims and lowercases by Brazilian rules, so " Casa " is looked up as "casa"; blank input is
    // not a word.
    const QString w = QLocale(QLocale::Portuguese, QLocale::Brazil).toLower(APalavra.trimmed());
    return !w.isEmpty() && dicionario_->check(w);
}

std::shared_ptr<const spell::Dictionary> TDicionarioCompleto::Dicionario() const {
    return Status() == dcsPronto ? dicionario_ : nullptr;
}

void TDicionarioCompleto::Publica(std::shared_ptr<const spell::Dictionary> Dicionario) {
    // Only the first publication counts, so the pointer stays fixed once readers can use it.
    if (Status() == dcsPronto)
        return;
    dicionario_ = std::move(Dicionario);
    // The release store comes after the pointer is set, so a thread that acquires dcsPronto also
    // sees the pointer.
    status_.store(dcsPronto, std::memory_order_release);
    Q_EMIT Pronto();
}

TDicionarioCompleto* DicionarioCompleto() {
    return Instancia().get();
}

TCarregarDicionario::TCarregarDicionario(TDicionarioCompleto& Dicionario, const QString& Base)
    : dicionario_(Dicionario), base_(Base) {
    setObjectName(QStringLiteral("TCarregarDicionario"));
    // The thread object frees itself after finishing, so Inicia keeps no pointer to it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TDicionarioCompleto& TCarregarDicionario::Inicia(const QString& Base) {
    // Later calls return the existing instance and ignore Base.
    if (Instancia())
        return *Instancia();
    Instancia() = std::make_unique<TDicionarioCompleto>();
    TDicionarioCompleto* d = Instancia().get();
    DefineDicionarioCompleto([d](const QString& Palavra) { return d->Existe(Palavra); });
    auto* carga = new TCarregarDicionario(*d, Base);
    carga->start(QThread::LowPriority);
    return *d;
}

void TCarregarDicionario::run() {
    // Um arquivo que falta deixa o dicionário pronto e vazio: nenhuma palavra é conhecida.
    std::shared_ptr<const spell::Dictionary> d(spell::Dictionary::open(base_));
    dicionario_.Publica(std::move(d));
}

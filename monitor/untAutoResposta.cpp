/*
 * Decides whether a received message gets an automatic answer, queues that answer as an outgoing
 * item, and keeps the register of who was answered on which day. EnviaAutoResposta first filters
 * the message, then claims today's date for the address under the lock, and only afterwards
 * creates the item, giving the date back if that fails. The register is read from disk each time
 * and no copy is kept between calls, so each change has to read and write under one hold of
 * TravaAutoResposta. PodaAutoResposta drops old lines from the same file.
 */
#include "monitor/untAutoResposta.h"

#include "common/untFuncoesGerais.h"
#include "monitor/untEmailRecebido.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <gmime/gmime.h>

#include <stdexcept>

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kFormatoDia = QStringLiteral("yyyyMMdd");

// Guarda cada leitura-alteração-gravação do registro: as janelas POP3 (thread principal) e as
// tarefas da pasta de entrada (outras threads) respondem ao mesmo tempo.
QMutex& TravaAutoResposta() {
    static QMutex trava;
    return trava;
}

std::runtime_error Falha(const QString& Texto) {
    return std::runtime_error(Texto.toStdString());
}

// "NaoControlaAutoresposta" = "1": o registro nunca é gravado (toda mensagem é respondida).
bool ControlaRegistro() {
    // Only the exact value "1" stops the writing; EnviaAutoResposta still reads whatever lines the
    // file already holds.
    return TslCFG(QStringLiteral("NaoControlaAutoresposta"), QString()) != QLatin1String("1");
}

// As linhas endereco=yyyymmdd do registro, na ordem do arquivo. O valor é o que vem depois do
// último "=" (um endereço pode ter "="; uma data não tem).
class TRegistro {
public:
    // Um arquivo que existe mas não pode ser lido lança: gravar por cima perderia o registro.
    static TRegistro Le() {
        TRegistro r;
        const QString arquivo = ArquivoAutoResposta();
        QFile f(arquivo);
        // No file yet is an empty register, as before the first answer, not an error.
        if (!f.exists())
            return r;
        if (!f.open(QIODevice::ReadOnly))
            throw Falha(
                QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString()));
        r.Linhas = SeparaLinhas(LeTextoArquivo(f.readAll()));
        return r;
    }

    void Grava() const { StringToFile(ArquivoAutoResposta(), Linhas.join(kCRLF)); }

    static QString Chave(const QString& Linha) {
        // For "a=b@c=20" the last "=" gives the key "a=b@c" and the value "20". A line without "="
        // is all key and has an empty value.
        const qsizetype igual = Linha.lastIndexOf(QLatin1Char('='));
        return igual < 0 ? Linha : Linha.left(igual);
    }
    static QString Valor(const QString& Linha) {
        const qsizetype igual = Linha.lastIndexOf(QLatin1Char('='));
        return igual < 0 ? QString() : Linha.mid(igual + 1);
    }

    int Indice(const QString& Endereco) const {
        for (int i = 0; i < Linhas.size(); ++i)
            if (Chave(Linhas.at(i)).trimmed().compare(Endereco, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    QString ValorDe(const QString& Endereco) const {
        const int i = Indice(Endereco);
        return i < 0 ? QString() : Valor(Linhas.at(i));
    }
    // Valor vazio tira o endereço.
    void Define(const QString& Endereco, const QString& Dia) {
        const int i = Indice(Endereco);
        if (Dia.isEmpty()) {
            if (i >= 0)
                Linhas.removeAt(i);
        } else if (i < 0) {
            Linhas << Endereco + QLatin1Char('=') + Dia;
        } else {
            // Keeps the key as the file has it, so an address that comes in other capitals updates
            // its line instead of adding another.
            Linhas[i] = Chave(Linhas.at(i)) + QLatin1Char('=') + Dia;
        }
    }

    QStringList Linhas;
};

QString Cabecalho(GMimeMessage* Email, const char* Nome, bool* Presente = nullptr) {
    const char* valor = g_mime_object_get_header(GMIME_OBJECT(Email), Nome);
    // The returned text is empty both for a missing header and for a blank one; Presente tells
    // them apart.
    if (Presente)
        *Presente = valor != nullptr;
    return valor ? QString::fromUtf8(valor).trimmed() : QString();
}

// O item de saída com a resposta, ligado ao ticket, e o seu email.txt. Uma falha desfaz o item.
void CriaItemAutoResposta(const TEmailRecebido& Email, const QString& Endereco, const TSQLTickets& Ticket,
                          const TSQLTicketsItem& Item, const QDateTime& Agora) {
    const TSQLCaixas& caixa = *Email.Caixa;
    TSQLTicketsItem novo;
    novo.Para = Endereco;
    novo.ID_Caixa = Item.ID_Caixa;
    novo.ID_Atendente = Item.ID_Atendente;
    novo.Definicao = tidAutoResposta;
    novo.Tamanho = 0;
    novo.ID_Ticket = Item.ID_Ticket;
    novo.Localizacao = tilSaida;
    novo.Criado_EM = orm::toDayCount(Agora);
    novo.Enviado_EM = novo.Criado_EM;
    novo.Criado_Por = tioInterno;
    novo.Assunto = QStringLiteral("[AUTORESPOSTA] ") + AssuntoDoEmail(Email.Email);
    novo.SetProtocolo(Item.Protocolo());
    // Takes the year and month of the received item, not of today, so the answer is filed under
    // the same period as the message.
    novo.SetPath_Ano(Item.Path_Ano());
    novo.SetPath_Mes(Item.Path_Mes());

    // The body is built before the row exists, so a failure up to here has nothing to undo.
    QString corpo = caixa.AutoResposta_Texto;
    if (caixa.AutoResposta_IncluiOriginal)
        corpo += kCRLF + kCRLF + kCRLF + QStringLiteral("--- Mensagem Original ---") + kCRLF + kCRLF +
                 FileToString(MontaDestino(Item) + QStringLiteral("email.txt"));

    // O item, o seu email.txt e a ligação ao ticket ficam visíveis juntos: uma sessão SMTP (de
    // outra conexão) nunca pega a resposta antes de o texto estar na pasta.
    orm::Rest& dados = ModuloDados().Dados();
    // When the caller already has a transaction open, this joins it and leaves commit and rollback
    // to the caller; a failure then deletes just the new row.
    const bool propria = !dados.inTransaction();
    if (propria && !dados.transactionBegin())
        throw Falha(QStringLiteral("Não foi possível iniciar a transação da resposta automática: ") +
                    dados.lastErrorText());
    QString pasta;
    try {
        novo.ID = novo.Insere(true, false); // lança quando não grava
        pasta = MontaDestino(novo);
        StringToFile(pasta + QStringLiteral("email.txt"), corpo);
        if (!TSQLTickets().Associa(QStringLiteral("Itens"), Ticket.ID, novo.ID))
            throw Falha(QStringLiteral("Não foi possível ligar a resposta automática ao ticket ") +
                        Ticket.Protocolo);
        if (propria && !dados.commit())
            throw Falha(QStringLiteral("Não foi possível concluir a transação da resposta automática: ") +
                        dados.lastErrorText());
    } catch (...) {
        // Sem o item, nada sai pela metade: a resposta é tentada de novo na próxima mensagem.
        if (propria)
            dados.rollback();
        else if (novo.ID > 0)
            TSQLTicketsItem().Apaga(novo.ID);
        // The file and its folder are outside the transaction, so no rollback removes them. An
        // empty pasta means the failure came before there was a folder.
        if (!pasta.isEmpty()) {
            QFile::remove(pasta + QStringLiteral("email.txt"));
            QDir().rmdir(pasta);
        }
        // Passed on so that EnviaAutoResposta can give the address its former day back.
        throw;
    }
}

} // namespace

QString ArquivoAutoResposta() {
    return PathAppData() + QStringLiteral("autoresposta.txt");
}

bool AceitaAutoResposta(GMimeMessage* Email) {
    if (!Email)
        return false;
    // Only the part before ";" counts, so "auto-replied; x=1" is read as "auto-replied". A missing
    // header and "no" both pass.
    const QString autoSubmitted =
        Cabecalho(Email, "Auto-Submitted").section(QLatin1Char(';'), 0, 0).trimmed();
    if (!autoSubmitted.isEmpty() && autoSubmitted.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
        return false;
    const QString precedencia = Cabecalho(Email, "Precedence").toLower();
    if (precedencia == QLatin1String("bulk") || precedencia == QLatin1String("junk") ||
        precedencia == QLatin1String("list"))
        return false;
    bool nossa = false;
    // The header's presence is enough; its value is not looked at.
    Cabecalho(Email, "X-AutoResposta", &nossa);
    if (nossa)
        return false;
    bool temRetorno = false;
    QString retorno = Cabecalho(Email, "Return-Path", &temRetorno);
    // Blanks are dropped so that "< >" also counts as the empty return path. A message with no
    // Return-Path at all passes.
    retorno.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    return !(temRetorno && retorno == QLatin1String("<>"));
}

bool EnviaAutoResposta(const TEmailRecebido& Email, const TSQLTickets& Ticket, const TSQLTicketsItem& Item,
                       const QDateTime& Agora) {
    if (!Email.Caixa || !Email.Email)
        return false;
    const QString endereco = EnderecoDoRemetente(Email.Email).trimmed();
    if (endereco.isEmpty() || !AceitaAutoResposta(Email.Email))
        return false;

    const QDate hoje = Agora.date();
    const QString diaHoje = hoje.toString(kFormatoDia);
    // Days written as yyyyMMdd sort as text in date order, so plain string comparison works. With
    // 7 days and today the 20th the limit is the 13th: an address last answered on the 12th is
    // answered again, one answered on the 13th is not. With 0 days the limit is today, which gives
    // one answer a day.
    const QString limite = hoje.addDays(-Email.Caixa->AutoResposta_DiasEntreEnvio).toString(kFormatoDia);
    const bool controla = ControlaRegistro();
    QString anterior;
    {
        // The test and the new date share one hold of the lock, so two messages from the same
        // sender in different threads cannot both pass. The lock is released before the slower
        // database and file work.
        QMutexLocker trava(&TravaAutoResposta());
        TRegistro registro = TRegistro::Le();
        anterior = registro.ValorDe(endereco);
        // An address not in the register has an empty value, which sorts before any day, so it is
        // answered.
        if (!(anterior < limite))
            return false;
        if (controla) {
            registro.Define(endereco, diaHoje);
            registro.Grava();
        }
    }

    try {
        CriaItemAutoResposta(Email, endereco, Ticket, Item, Agora);
    } catch (...) {
        // A resposta não ficou: o endereço volta ao dia que tinha.
        if (controla) {
            // A failure while restoring is only logged, so the caller still receives the exception
            // that stopped the answer.
            try {
                QMutexLocker trava(&TravaAutoResposta());
                TRegistro registro = TRegistro::Le();
                // The lock was free in the meantime, so the line is put back only if it still
                // holds the day claimed above. An empty anterior makes Define remove the line.
                if (registro.ValorDe(endereco) == diaHoje) {
                    registro.Define(endereco, anterior);
                    registro.Grava();
                }
            } catch (const std::exception& E) {
                Loga(QStringLiteral("Auto-resposta: o registro de %1 não voltou: %2")
                         .arg(endereco, QString::fromUtf8(E.what())));
            }
        }
        throw;
    }
    return true;
}

void PodaAutoResposta(const TSQLCaixas& Caixa, const QDate& Hoje) {
    // With 0 days or fewer nothing is pruned, and a register that must not be written is not even
    // read.
    if (Caixa.AutoResposta_DiasEntreEnvio <= 0 || !ControlaRegistro())
        return;
    const QString limite = Hoje.addDays(-Caixa.AutoResposta_DiasEntreEnvio).toString(kFormatoDia);
    QMutexLocker trava(&TravaAutoResposta());
    TRegistro registro = TRegistro::Le();
    bool mudou = false;
    // Walks backwards because removeAt shifts the later lines down, and going forwards would skip
    // the one after each removal.
    for (int i = registro.Linhas.size() - 1; i >= 0; --i) {
        // The same strict comparison as in EnviaAutoResposta: a line exactly on the limit still
        // blocks an answer and stays. Lines without a date have an empty value and go too.
        if (TRegistro::Valor(registro.Linhas.at(i)) < limite) {
            registro.Linhas.removeAt(i);
            mudou = true;
        }
    }
    // The file is rewritten only when a line was dropped.
    if (mudou)
        registro.Grava();
}

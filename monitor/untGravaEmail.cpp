#include "monitor/untGravaEmail.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "common/untTrabalhos.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbUsuarios.h"
#include "monitor/untDecode.h"
#include "monitor/untDistribuicao.h"
#include "monitor/untFuncoesEmail.h"
#include "platform/rest/Client.h"
#include "platform/rest/Wire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Um grupo em gravação (ver TArmazenaEmail::PreparaGrupo, GravaGrupo e ConcluiGrupo).
struct TArmazenaEmail::TGrupo {
    QList<TEmailRecebido> Emails;
    QJsonObject Pedido; // sem UltimoAtendente, que vem do arquivo da caixa na hora da gravação
    bool PastaEntrada = false;
    bool AoLado = false; // gravado numa thread de trabalho, com a conexão dos grupos
    // O que a gravação deixa.
    bool Gravou = false;
    QList<TGravacaoEmail> Resultados;
    std::vector<std::unique_ptr<TSQLTickets>> Tickets;
    std::vector<std::unique_ptr<TSQLTicketsItem>> Itens;
    QStringList Pastas;
    QStringList Arquivos; // escritos e ainda não levados ao disco
    // O log, o ícone de erro e as linhas das mensagens sem remetente, entregues na conclusão.
    QStringList Log;
    bool AvisaErro = false;
    QStringList EmBranco;
    qint64 IDCategoriaListaNegra = 0;
};

namespace {

// O grupo cuja gravação roda nesta thread: as linhas de log e o aviso de erro ficam nele.
thread_local TArmazenaEmail::TGrupo* t_grupo = nullptr;

const QString kCRLF = QStringLiteral("\r\n");
const QString kEmailTxt = QStringLiteral("email.txt");
const QString kEmailHtml = QStringLiteral("email.html");
const QString kEmailEml = QStringLiteral("email.eml");
constexpr int kMaxBytesNome = 200;

std::runtime_error Falha(const QString& Texto) {
    return std::runtime_error(Texto.toStdString());
}

// Falha de fora da mensagem (a pasta de arquivos: disco, permissões; o desvio para o sistema
// antigo): a mensagem é tentada de novo.
class TFalhaExterna : public std::runtime_error {
public:
    explicit TFalhaExterna(const QString& Texto) : std::runtime_error(Texto.toStdString()) {}
};

QString DoUtf8(const char* Texto) {
    return Texto ? QString::fromUtf8(Texto) : QString();
}

// O conteúdo da parte sem a codificação de transporte; uma mensagem anexada sai inteira.
QByteArray ConteudoDecodificado(GMimeObject* Objeto) {
    GMimeStream* memoria = g_mime_stream_mem_new();
    if (GMIME_IS_MESSAGE_PART(Objeto)) {
        GMimeMessage* anexada = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Objeto));
        if (anexada)
            g_mime_object_write_to_stream(GMIME_OBJECT(anexada), nullptr, memoria);
    } else if (GMIME_IS_PART(Objeto)) {
        GMimeDataWrapper* conteudo = g_mime_part_get_content(GMIME_PART(Objeto));
        if (conteudo)
            g_mime_data_wrapper_write_to_stream(conteudo, memoria);
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memoria));
    QByteArray resultado(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
    g_object_unref(memoria);
    return resultado;
}

// O texto da parte no seu charset; sem charset, UTF-8 quando parece UTF-8, senão Windows-1252.
QString TextoDaParte(GMimeObject* Objeto) {
    const QByteArray bytes = ConteudoDecodificado(Objeto);
    const QString charset = DoUtf8(g_mime_object_get_content_type_parameter(Objeto, "charset")).trimmed();
    if (!charset.isEmpty())
        return TextoNoCharset(bytes, charset);
    if (PareceUTF8(QString::fromLatin1(bytes)))
        return QString::fromUtf8(bytes);
    return TextoNoCharset(bytes, u"windows-1252");
}

QString TipoDaParte(GMimeObject* Objeto) {
    GMimeContentType* tipo = g_mime_object_get_content_type(Objeto);
    if (!tipo)
        return QStringLiteral("TEXT/PLAIN");
    char* texto = g_mime_content_type_get_mime_type(tipo);
    const QString resultado = DoUtf8(texto).toUpper();
    g_free(texto);
    return resultado;
}

struct TParte {
    GMimeObject* Objeto = nullptr;
    bool Anexo = false;
    QString Tipo; // em maiúsculas
    QString Nome; // o nome dado pela mensagem (anexos)
};

// Um anexo: mensagem anexada, disposição "attachment", nome de arquivo ou conteúdo que não é texto.
bool EhAnexo(GMimeObject* Objeto, const QString& Tipo, const QString& Nome) {
    if (GMIME_IS_MESSAGE_PART(Objeto))
        return true;
    GMimeContentDisposition* disposicao = g_mime_object_get_content_disposition(Objeto);
    if (disposicao && g_mime_content_disposition_is_attachment(disposicao))
        return true;
    return !Nome.isEmpty() || !Tipo.startsWith(QLatin1String("TEXT/"));
}

void ColetaPartes(GMimeObject* Objeto, QList<TParte>& Partes) {
    if (GMIME_IS_MULTIPART(Objeto)) {
        GMimeMultipart* multi = GMIME_MULTIPART(Objeto);
        for (int i = 0; i < g_mime_multipart_get_count(multi); ++i)
            ColetaPartes(g_mime_multipart_get_part(multi, i), Partes);
        return;
    }
    TParte parte;
    parte.Objeto = Objeto;
    parte.Tipo = TipoDaParte(Objeto);
    if (GMIME_IS_PART(Objeto))
        parte.Nome = DoUtf8(g_mime_part_get_filename(GMIME_PART(Objeto)));
    parte.Anexo = EhAnexo(Objeto, parte.Tipo, parte.Nome);
    Partes << parte;
}

// As partes da mensagem, e se ela "tem partes": multipart, ou uma parte única que é anexo.
QList<TParte> PartesDoEmail(GMimeMessage* Email, bool* TemPartes) {
    QList<TParte> partes;
    GMimeObject* raiz = Email ? g_mime_message_get_mime_part(Email) : nullptr;
    if (raiz)
        ColetaPartes(raiz, partes);
    *TemPartes = raiz && (GMIME_IS_MULTIPART(raiz) || (partes.size() == 1 && partes.first().Anexo));
    return partes;
}

bool NomeReservado(const QString& Nome) {
    return Nome.compare(kEmailTxt, Qt::CaseInsensitive) == 0 ||
           Nome.compare(kEmailHtml, Qt::CaseInsensitive) == 0 ||
           Nome.compare(kEmailEml, Qt::CaseInsensitive) == 0;
}

// O nome reduzido a um nome simples: o que vem depois do último separador, sem controles (nem os de
// direção do Unicode) nem "..", sem pontos ou brancos nas pontas, de no máximo 200 bytes; vazio
// vira "Anexo" + número.
QString NomeSimples(const QString& Nome, int Numero) {
    QString nome = SemControlesDeDirecao(Nome);
    const int barra = std::max(nome.lastIndexOf(QLatin1Char('/')), nome.lastIndexOf(QLatin1Char('\\')));
    if (barra >= 0)
        nome = nome.mid(barra + 1);
    QString limpo;
    for (QChar c : std::as_const(nome))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            limpo += c;
    while (limpo.contains(QLatin1String("..")))
        limpo.replace(QLatin1String(".."), QLatin1String("."));
    while (!limpo.isEmpty() && (limpo.front() == QLatin1Char('.') || limpo.front().isSpace()))
        limpo.remove(0, 1);
    while (!limpo.isEmpty() && (limpo.back() == QLatin1Char('.') || limpo.back().isSpace()))
        limpo.chop(1);
    while (limpo.toUtf8().size() > kMaxBytesNome) {
        const int ponto = limpo.lastIndexOf(QLatin1Char('.'));
        if (ponto > 0 && limpo.size() - ponto <= 16)
            limpo.remove(ponto - 1, 1);
        else
            limpo.chop(1);
    }
    if (limpo.isEmpty())
        limpo = QStringLiteral("Anexo") + QString::number(Numero);
    return limpo;
}

// Nome + " (n)" antes da extensão.
QString NomeNumerado(const QString& Nome, int N) {
    const int ponto = Nome.lastIndexOf(QLatin1Char('.'));
    const QString sufixo = QStringLiteral(" (") + QString::number(N) + QLatin1Char(')');
    return ponto > 0 ? Nome.left(ponto) + sufixo + Nome.mid(ponto) : Nome + sufixo;
}

// Os nomes finais dos anexos, na ordem das partes de anexo.
QStringList NomesFinais(const QList<TParte>& Partes) {
    QStringList nomes;
    QSet<QString> usados;
    int numero = 0;
    for (const TParte& p : Partes) {
        if (!p.Anexo)
            continue;
        const QString base = NomeSimples(p.Nome, ++numero);
        QString nome = base;
        for (int n = 1; NomeReservado(nome) || usados.contains(nome.toLower()); ++n)
            nome = NomeNumerado(base, n);
        usados.insert(nome.toLower());
        nomes << nome;
    }
    return nomes;
}

// Grava os bytes num arquivo novo (nunca sobre um que exista, nem através de um link).
bool GravaArquivoNovo(const QString& Arquivo, const QByteArray& Bytes, QString* Erro) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *Erro = f.errorString();
        return false;
    }
    if (f.write(Bytes) != Bytes.size() || !f.flush()) {
        *Erro = f.errorString();
        f.close();
        f.remove();
        return false;
    }
    f.close();
    return true;
}

// Os arquivos da pasta de um item novo: a pasta é só deste item (limpa antes) e o commit só vem
// depois que todos chegaram ao disco (TArmazenaEmail::SincronizaNoDisco).
void GravaBytes(const QString& Arquivo, const QByteArray& Bytes) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes) != Bytes.size() || !f.flush()) {
        const QString erro = f.errorString();
        f.close();
        f.remove();
        throw TFalhaExterna(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(Arquivo, erro));
    }
}

// O texto em UTF-8, cada linha terminada por CR LF (como StringToFile).
void GravaTexto(const QString& Arquivo, const QString& Texto) {
    QString linhas;
    for (const QString& linha : SeparaLinhas(Texto)) {
        linhas += linha;
        linhas += QStringLiteral("\r\n");
    }
    GravaBytes(Arquivo, linhas.toUtf8());
}

QString RaizArmazenamento() {
    const QString configurada = LocalizacaoArquivosAtual();
    return configurada.isEmpty() ? PathExe() + QStringLiteral("Arquivo") : configurada;
}

QString EnderecoDaLista(InternetAddressList* Lista, QString* Nome = nullptr) {
    if (!Lista)
        return QString();
    for (int i = 0; i < internet_address_list_length(Lista); ++i) {
        InternetAddress* e = internet_address_list_get_address(Lista, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(e))
            continue;
        const QString endereco =
            ControlesParaBrancos(DoUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(e))))
                .trimmed();
        if (endereco.isEmpty())
            continue;
        if (Nome)
            *Nome = ControlesParaBrancos(DoUtf8(internet_address_get_name(e))).trimmed();
        return endereco;
    }
    return QString();
}

// O endereço de um texto "Nome <endereco>" ou "<endereco>"; "" para "<>".
QString SoEndereco(const QString& Texto) {
    QString t = Texto.trimmed();
    const int p = t.indexOf(QLatin1Char('<'));
    if (p >= 0)
        t = t.mid(p + 1);
    t.remove(QLatin1Char('>'));
    return t.trimmed();
}

QString NomeRemetente(GMimeMessage* Email) {
    QString nome;
    EnderecoDaLista(Email ? g_mime_message_get_from(Email) : nullptr, &nome);
    return nome;
}

// Os valores decodificados podem trazer CR e LF (palavras codificadas): entram com brancos.
QString Assunto(GMimeMessage* Email) {
    return Email ? ControlesParaBrancos(DoUtf8(g_mime_message_get_subject(Email))) : QString();
}

TDateTime DataDoEmail(GMimeMessage* Email) {
    GDateTime* data = Email ? g_mime_message_get_date(Email) : nullptr;
    if (!data)
        return orm::nowDayCount();
    const qint64 segundos = g_date_time_to_unix(data);
    if (segundos <= 0)
        return orm::nowDayCount();
    return orm::toDayCount(QDateTime::fromSecsSinceEpoch(segundos).toLocalTime());
}

// As linhas do cabeçalho do texto bruto (até a primeira linha vazia).
QString CabecalhoBruto(const QByteArray& Bruto) {
    qsizetype fim = Bruto.indexOf("\r\n\r\n");
    const qsizetype fimLf = Bruto.indexOf("\n\n");
    if (fim < 0 || (fimLf >= 0 && fimLf < fim))
        fim = fimLf;
    return QString::fromLatin1(fim < 0 ? Bruto : Bruto.left(fim));
}

// A pasta de um item que acabou de ser inserido não pertence a nenhum item gravado: arquivos nela
// sobraram de uma gravação interrompida (o programa morreu antes do commit e o ID voltou a ser
// usado). Saem antes da gravação, senão um anexo desta mensagem ganharia outro nome e o da lista
// apontaria para o arquivo de outra mensagem.
void LimpaPastaDeItemNovo(const QString& Pasta) {
    const QFileInfoList sobras =
        QDir(Pasta).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : sobras) {
        if (!QFile::remove(f.absoluteFilePath()))
            throw TFalhaExterna(
                QStringLiteral("Não foi possível apagar o arquivo %1 que sobrou na pasta do item")
                    .arg(f.absoluteFilePath()));
    }
    if (!sobras.isEmpty())
        Loga(QStringLiteral("Pasta %1: %2 arquivo(s) de uma gravação interrompida apagado(s)")
                 .arg(Pasta)
                 .arg(sobras.size()));
}

} // namespace

TArmazenaEmail::TArmazenaEmail() = default;
TArmazenaEmail::~TArmazenaEmail() = default;

void TArmazenaEmail::EscreveLog(const QString& Linha) {
    if (t_grupo)
        t_grupo->Log << Linha;
    else if (Log)
        Log(Linha);
}

void TArmazenaEmail::AvisaErro() {
    if (t_grupo)
        t_grupo->AvisaErro = true;
    else if (Erro)
        Erro();
}

// ---------------------------------------------------------------------------------------------
// GravaEmail

bool TArmazenaEmail::GravaEmail(const TEmailRecebido& Email, TGravacaoEmail& Resultado) {
    QList<TGravacaoEmail> resultados;
    const bool gravou = GravaEmails({Email}, resultados);
    Resultado = resultados.value(0);
    return gravou;
}

QJsonObject TArmazenaEmail::PreparaMensagem(const TEmailRecebido& Email) {
    const QString remetente = EnderecoRemetente(Email);
    const QString nomeRemetente = NomeRemetente(Email.Email);
    const QString assunto = Assunto(Email.Email);
    const TDateTime data = DataDoEmail(Email.Email);
    const QString etiqueta = ExtraiProtocolo(assunto, TextoDoCorpo(Email.Email));

    // O item como a mensagem o dá; o servidor completa o ticket, o cliente, a caixa, o atendente e
    // a pasta de SPAM.
    EscreveLog(QStringLiteral("TicketCreate"));
    TSQLTicketsItem item;
    item.Cliente =
        nomeRemetente.isEmpty() ? remetente : nomeRemetente + QLatin1Char('<') + remetente + QLatin1Char('>');
    item.ID_Caixa = static_cast<int>(Email.Caixa->ID);
    item.Tamanho = double(Email.Tamanho);
    item.Criado_EM = data;
    const QString cabecalho = CabecalhoBruto(Email.Bruto);
    const QDateTime enviado = DataInternetParaLocal(ValorCabecalho(QStringLiteral("Date"), cabecalho));
    item.Enviado_EM = enviado.isValid() ? orm::toDayCount(enviado) : 0.0;
    item.Criado_Por = tioExterno;
    item.Assunto = assunto;
    const QDate hoje = QDate::currentDate();
    item.SetPath_Ano(hoje.toString(QStringLiteral("yyyy")));
    item.SetPath_Mes(NomeMes(hoje));
    item.Anexos = ListaAnexos(Email.Email);
    item.UIDL = Email.UIDL;
    // Para a resposta levar In-Reply-To e References desta mensagem.
    item.MessageID = IdsDeMensagem(ValorCabecalho(QStringLiteral("Message-ID"), cabecalho)).value(0);
    QString referencias = ValorCabecalho(QStringLiteral("References"), cabecalho);
    if (IdsDeMensagem(referencias).isEmpty())
        referencias = ValorCabecalho(QStringLiteral("In-Reply-To"), cabecalho);
    QStringList ids = IdsDeMensagem(referencias);
    if (ids.size() > MaxReferencias)
        ids = ids.mid(ids.size() - MaxReferencias);
    item.Referencias = ids.join(u' ');
    return QJsonObject{{QStringLiteral("Remetente"), remetente},
                       {QStringLiteral("NomeRemetente"), nomeRemetente},
                       {QStringLiteral("Assunto"), assunto},
                       {QStringLiteral("Etiqueta"), etiqueta},
                       {QStringLiteral("Data"), data.value},
                       {QStringLiteral("Item"), QJsonDocument::fromJson(rest::recordToJson(item)).object()}};
}

// ---------------------------------------------------------------------------------------------
// Grupos: preparo na thread de quem chama, gravação (servidor de dados e arquivos) em qualquer
// thread, conclusão (log, ganchos depois do commit) de volta na thread de quem chama.

namespace {

// Uma gravação de grupo por vez no processo (as sessões de várias caixas podem ter a mesma conexão
// dos grupos, e a transação é da sessão do servidor de dados).
std::mutex& TravaGrupos() {
    static std::mutex trava;
    return trava;
}

} // namespace

class TArmazenaEmail::TGravacaoAoLado : public IGravacaoGrupo {
public:
    TGravacaoAoLado(TArmazenaEmail& Armazem, std::shared_ptr<TGrupo> Grupo, IModuloDados& Modulo)
        : armazem_(Armazem), grupo_(std::move(Grupo)), pronta_(std::make_shared<std::atomic<bool>>(false)),
          tarefa_(TTrabalhos::AoLado([&Armazem, &Modulo, g = grupo_, p = pronta_] {
              struct TMarca {
                  std::atomic<bool>& pronta;
                  ~TMarca() { pronta.store(true); }
              } marca{*p};
              TModuloDadosDaThread escopo(Modulo);
              Armazem.GravaGrupo(*g);
          })) {}

    bool Pronta() const override { return pronta_->load(); }
    bool Conclui(QList<TGravacaoEmail>& Resultados) override {
        tarefa_.Valor();
        return armazem_.ConcluiGrupo(*grupo_, Resultados);
    }

private:
    TArmazenaEmail& armazem_;
    std::shared_ptr<TGrupo> grupo_;
    std::shared_ptr<std::atomic<bool>> pronta_;
    TTrabalhos::TAoLado<void> tarefa_; // o destrutor espera a gravação
};

bool TArmazenaEmail::GravaEmails(const QList<TEmailRecebido>& Emails, QList<TGravacaoEmail>& Resultados) {
    TGrupo grupo;
    PreparaGrupo(Emails, grupo);
    GravaGrupo(grupo);
    return ConcluiGrupo(grupo, Resultados);
}

std::unique_ptr<IGravacaoGrupo> TArmazenaEmail::IniciaGrupo(const QList<TEmailRecebido>& Emails) {
    if (!ModuloGrupos)
        return nullptr;
    auto grupo = std::make_shared<TGrupo>();
    grupo->AoLado = true;
    PreparaGrupo(Emails, *grupo);
    return std::make_unique<TGravacaoAoLado>(*this, std::move(grupo), *ModuloGrupos);
}

void TArmazenaEmail::PreparaGrupo(const QList<TEmailRecebido>& Emails, TGrupo& Grupo) {
    Grupo.Emails = Emails;
    Grupo.PastaEntrada = PastaEntrada;
    Grupo.IDCategoriaListaNegra = IDCategoriaListaNegra;
    Grupo.Resultados = QList<TGravacaoEmail>(Emails.size());
}

// Passo(i) para cada mensagem do grupo, em partes seguidas que rodam ao mesmo tempo (a thread de
// quem chama e as de TTrabalhos::AoLado); cada parte guarda o seu log, entregue ao grupo na ordem
// das partes. Uma exceção para a parte dela; depois de todas, a da primeira mensagem que falhou
// sobe, com o seu número em *Falhou.
template <class F> void TArmazenaEmail::EmPartes(TGrupo& Grupo, F Passo, int* Falhou) {
    const int n = int(Grupo.Emails.size());
    const int partes = std::clamp(n / kMensagensPorParte, 1, kMaxPartes);
    std::vector<TGrupo> coletores(static_cast<size_t>(partes));
    std::vector<std::exception_ptr> erros(static_cast<size_t>(partes));
    std::vector<int> falhas(static_cast<size_t>(partes), -1);
    auto parte = [&](int p) {
        TGrupo* anterior = t_grupo;
        t_grupo = &coletores[size_t(p)];
        for (int i = n * p / partes; i < n * (p + 1) / partes; ++i) {
            try {
                Passo(i);
            } catch (...) {
                erros[size_t(p)] = std::current_exception();
                falhas[size_t(p)] = i;
                break;
            }
        }
        t_grupo = anterior;
    };
    std::vector<TTrabalhos::TAoLado<void>> ajudantes;
    for (int p = 1; p < partes; ++p)
        ajudantes.push_back(TTrabalhos::AoLado([&parte, p] { parte(p); }));
    parte(0);
    for (TTrabalhos::TAoLado<void>& a : ajudantes)
        a.Valor();
    for (int p = 0; p < partes; ++p) {
        const TGrupo& c = coletores[size_t(p)];
        Grupo.Log << c.Log;
        Grupo.AvisaErro = Grupo.AvisaErro || c.AvisaErro;
        Grupo.EmBranco << c.EmBranco;
        Grupo.Arquivos << c.Arquivos;
    }
    for (int p = 0; p < partes; ++p)
        if (erros[size_t(p)]) {
            *Falhou = falhas[size_t(p)];
            std::rethrow_exception(erros[size_t(p)]);
        }
}

bool TArmazenaEmail::MontaPedido(TGrupo& Grupo) {
    const QList<TEmailRecebido>& Emails = Grupo.Emails;
    auto falhaTodas = [&](const QString& Texto) {
        for (TGravacaoEmail& r : Grupo.Resultados)
            r.Erro = Texto;
        return false;
    };
    for (const TEmailRecebido& e : Emails)
        if (!e.Caixa || !e.Email || e.Caixa != Emails.first().Caixa)
            return falhaTodas(QStringLiteral("Mensagem sem caixa ou não interpretada"));
    const TSQLCaixas& caixa = *Emails.first().Caixa;
    int atual = -1;
    try {
        std::vector<QJsonObject> preparadas(size_t(Emails.size()));
        EmPartes(
            Grupo, [&](int i) { preparadas[size_t(i)] = PreparaMensagem(Emails.at(i)); }, &atual);
        QJsonArray mensagens;
        for (QJsonObject& m : preparadas)
            mensagens.append(std::move(m));
        Grupo.Pedido = QJsonObject{{QStringLiteral("IDCaixa"), caixa.ID},
                                   {QStringLiteral("EhRetornoDeChat"), caixa.EhRetornoDeChat},
                                   {QStringLiteral("TipoDistribuicao"), int(caixa.TipoDistribuicao)},
                                   {QStringLiteral("PastaEntrada"), Grupo.PastaEntrada},
                                   {QStringLiteral("IDCategoriaListaNegra"), Grupo.IDCategoriaListaNegra},
                                   {QStringLiteral("Mensagens"), mensagens}};
        return true;
    } catch (const std::exception& E) {
        // Uma falha da própria mensagem: tentar de novo daria no mesmo, e quem chamou a põe de lado.
        const QString texto = QString::fromUtf8(E.what());
        const bool externa = dynamic_cast<const TFalhaExterna*>(&E) != nullptr;
        for (int i = 0; i < Grupo.Resultados.size(); ++i) {
            TGravacaoEmail& r = Grupo.Resultados[i];
            r.Erro = texto;
            r.ErroDaMensagem = !externa && (Emails.size() == 1 || i == atual);
        }
        return false;
    }
}

void TArmazenaEmail::GravaGrupo(TGrupo& Grupo) {
    struct TNoGrupo {
        TGrupo* anterior = t_grupo;
        explicit TNoGrupo(TGrupo& G) { t_grupo = &G; }
        ~TNoGrupo() { t_grupo = anterior; }
    } noGrupo(Grupo);
    if (Grupo.Emails.isEmpty()) {
        Grupo.Gravou = true;
        return;
    }
    if (!MontaPedido(Grupo))
        return;
    QList<TGravacaoEmail>& Resultados = Grupo.Resultados;
    const QList<TEmailRecebido>& Emails = Grupo.Emails;
    auto falhaTodas = [&](const QString& Texto) {
        for (TGravacaoEmail& r : Resultados)
            r.Erro = Texto;
    };
    const TSQLCaixas& caixa = *Emails.first().Caixa;
    orm::Rest& dados = ModuloDados().Dados();
    auto* cliente = dynamic_cast<rest::Client*>(&dados);
    if (!cliente)
        return falhaTodas(QStringLiteral("Sem conexão com o serviço de dados"));
    std::scoped_lock trava(TravaGrupos());
    // A sessão de uma conexão só dos grupos entra na primeira gravação e de novo quando o servidor
    // a recusa (o início da transação não é repetido pela conexão).
    bool iniciou = (!Grupo.AoLado || cliente->isConnected()) && dados.transactionBegin();
    if (!iniciou && Grupo.AoLado &&
        (!cliente->isConnected() || dados.lastErrorText() == QLatin1String(orm::kForbiddenText)))
        iniciou = cliente->connect() && dados.transactionBegin();
    if (!iniciou)
        return falhaTodas(QStringLiteral("Não foi possível iniciar a transação: ") + dados.lastErrorText());

    std::vector<std::unique_ptr<TSQLTickets>>& tickets = Grupo.Tickets;
    std::vector<std::unique_ptr<TSQLTicketsItem>>& itens = Grupo.Itens;
    QStringList& pastas = Grupo.Pastas;
    int atual = -1; // a mensagem da falha, quando ela é de uma só
    bool noCommit = false;
    bool doServico = false;
    try {
        QJsonObject pedido = Grupo.Pedido;
        QJsonObject resposta;
        EscreveLog(QStringLiteral("Salva"));
        // A vez da distribuição anda no servidor, na mesma transação; o arquivo da caixa é lido e
        // gravado sob a trava de todas as escolhas do monitor.
        NaVezDaCaixa(caixa.ID, [&](qint64 Ultimo) {
            pedido.insert(QStringLiteral("UltimoAtendente"), Ultimo);
            doServico = true;
            const std::optional<QByteArray> r = cliente->callMethod(
                QStringLiteral("GravaEmailsRecebidos"), QJsonDocument(pedido).toJson(QJsonDocument::Compact));
            if (!r) {
                const QString erro = cliente->lastErrorText();
                // O ticket não entrou (servidor de dados perdido ou inserção recusada).
                if (erro.contains(kErroReconecta) || erro == QLatin1String(orm::kCannotConnectText))
                    throw Falha(kErroReconecta);
                throw Falha(QStringLiteral("Não foi possível gravar a mensagem: ") + erro);
            }
            resposta = QJsonDocument::fromJson(*r).object();
            TVezCaixa vez;
            vez.UltimoAtendente = resposta.value(QStringLiteral("UltimoAtendente")).toInteger();
            vez.Mudou = resposta.value(QStringLiteral("MudouVez")).toBool();
            if (!Grupo.PastaEntrada)
                for (const QJsonValue v : resposta.value(QStringLiteral("Escolhidos")).toArray())
                    vez.Escolhidos << v.toInteger();
            return vez;
        });
        const QJsonArray gravadas = resposta.value(QStringLiteral("Mensagens")).toArray();
        if (gravadas.size() != Emails.size())
            throw Falha(QStringLiteral("Resposta inválida do servidor de dados"));
        EscreveLog(QStringLiteral("Associa"));
        for (int i = 0; i < Emails.size(); ++i) {
            auto ticket = std::make_unique<TSQLTickets>();
            auto item = std::make_unique<TSQLTicketsItem>();
            QString erro;
            const QJsonObject g = gravadas.at(i).toObject();
            if (!rest::recordFromJson(QJsonDocument(g.value(QStringLiteral("Ticket")).toObject()).toJson(),
                                      *ticket, &erro) ||
                !rest::recordFromJson(QJsonDocument(g.value(QStringLiteral("Item")).toObject()).toJson(),
                                      *item, &erro) ||
                ticket->ID < 1 || item->ID < 1)
                throw Falha(QStringLiteral("Resposta inválida do servidor de dados: ") + erro);
            tickets.push_back(std::move(ticket));
            itens.push_back(std::move(item));
        }
        doServico = false;
        for (int i = 0; i < Emails.size(); ++i) {
            atual = i;
            const QString pasta = MontaDestino(*itens.at(size_t(i)));
            pastas << pasta;
            LimpaPastaDeItemNovo(pasta);
        }
        // Cada mensagem na sua pasta: as partes do grupo são escritas ao mesmo tempo.
        atual = -1;
        EmPartes(
            Grupo, [&](int i) { SalvaCorpoEAnexos(Emails.at(i), pastas.at(i)); }, &atual);
        atual = -1;
        // Os arquivos de todas as mensagens chegam ao disco juntos, antes do commit.
        SincronizaNoDisco(Grupo.Arquivos, pastas);
        noCommit = true;
        if (!dados.commit())
            throw Falha(QStringLiteral("Não foi possível concluir a transação: ") + dados.lastErrorText());
    } catch (const std::exception& E) {
        // A falha é da própria mensagem quando nem o servidor de dados (nenhum erro no último
        // pedido, nem no commit), nem a pasta de arquivos ou o desvio falharam: tentar de novo
        // daria no mesmo, e quem chamou a põe de lado. As outras são tentadas de novo.
        const bool doServidor = doServico || !dados.lastErrorText().isEmpty() || noCommit;
        const bool externa = dynamic_cast<const TFalhaExterna*>(&E) != nullptr;
        dados.rollback();
        for (const QString& pasta : std::as_const(pastas)) {
            // A pasta do item que não ficou: os arquivos escritos antes de o commit falhar saem com ela.
            try {
                LimpaPastaDeItemNovo(pasta);
            } catch (const std::exception& Erro) {
                Loga(QString::fromUtf8(Erro.what()));
            }
            QDir().rmdir(pasta);
        }
        const QString texto = QString::fromUtf8(E.what());
        for (int i = 0; i < Resultados.size(); ++i) {
            TGravacaoEmail& r = Resultados[i];
            r.Erro = texto;
            r.Reconecta = texto == kErroReconecta;
            // Num grupo, só a mensagem em que a falha aconteceu pode ser posta de lado.
            r.ErroDaMensagem = !r.Reconecta && !doServidor && !externa && (Emails.size() == 1 || i == atual);
            r.IDTicket = size_t(i) < tickets.size() ? tickets.at(size_t(i))->ID : 0;
        }
        Grupo.Arquivos.clear();
        return;
    }
    Grupo.Gravou = true;
}

bool TArmazenaEmail::ConcluiGrupo(TGrupo& Grupo, QList<TGravacaoEmail>& Resultados) {
    for (const QString& linha : std::as_const(Grupo.Log))
        EscreveLog(linha);
    Grupo.Log.clear();
    LinhasEmailEmBranco << Grupo.EmBranco;
    Grupo.EmBranco.clear();
    if (Grupo.AvisaErro && Erro)
        Erro();
    Grupo.AvisaErro = false;
    Resultados = Grupo.Resultados;
    if (!Grupo.Gravou) {
        TicketAtual.reset();
        return false;
    }
    for (int i = 0; i < Grupo.Emails.size(); ++i) {
        const TSQLTicketsItem& item = *Grupo.Itens.at(size_t(i));
        TGravacaoEmail& Resultado = Resultados[i];
        Resultado.Gravada = true;
        Resultado.IDTicket = Grupo.Tickets.at(size_t(i))->ID;
        Resultado.PastaDestino = Grupo.Pastas.at(i);
        if (!Grupo.PastaEntrada)
            EnviaMensagemInterna(QStringLiteral("NOVO_EMAIL"), QString::number(item.ID), item.ID_Caixa, 0,
                                 item.ID_Atendente);
    }
    // O desvio para o sistema antigo vem depois do commit, com os itens do grupo de uma vez: uma
    // falha dele não desfaz o item nem segura a entrada; fica no log.
    QList<const TSQLTicketsItem*> desviados;
    if (!Grupo.PastaEntrada && DesviaParaTandem) {
        const QString caixaDoDesvio = TslCFG(QStringLiteral("DetourTandem_IDCaixa"), QStringLiteral("-9999"));
        for (const auto& item : Grupo.Itens)
            if (QString::number(item->ID_Caixa) == caixaDoDesvio)
                desviados << item.get();
    }
    if (!desviados.isEmpty()) {
        QStringList erros;
        try {
            erros = DesviaParaTandem(desviados);
        } catch (const std::exception& E) {
            erros = QStringList(desviados.size(), QString::fromUtf8(E.what()));
        }
        for (int i = 0; i < desviados.size(); ++i) {
            if (erros.value(i).isEmpty())
                continue;
            const QString texto = QStringLiteral("Desvio para o Tandem falhou; o item ") +
                                  QString::number(desviados.at(i)->ID) +
                                  QStringLiteral(" ficou no Vexor Desk: ") + erros.value(i);
            EscreveLog(QStringLiteral("ERR:") + texto);
            Loga(texto);
        }
    }
    for (int i = 0; i < Grupo.Emails.size(); ++i) {
        const TEmailRecebido& Email = Grupo.Emails.at(i);
        const TSQLTicketsItem& item = *Grupo.Itens.at(size_t(i));
        TicketAtual = std::move(Grupo.Tickets.at(size_t(i)));
        if (item.Definicao == tidNormal && Email.Caixa->AutoResposta_Envia && EnviaAutoResposta) {
            try {
                Resultados[i].SMTPPendente = EnviaAutoResposta(Email, *TicketAtual, item);
            } catch (const std::exception& E) {
                EscreveLog(QStringLiteral("ERR:") + QString::fromUtf8(E.what()));
            }
        }
    }
    return true;
}

void TArmazenaEmail::SincronizaNoDisco(QStringList& Arquivos, const QStringList& Pastas) {
    // Os arquivos do grupo e as pastas (as dos itens e as de cima, que podem ter sido criadas agora)
    // vão para o disco ao mesmo tempo: as confirmações simultâneas saem juntas no registro do
    // sistema de arquivos, em vez de uma espera por arquivo.
    QStringList pastas;
    QSet<QString> vistas;
    const QString raiz = QDir::cleanPath(RaizArmazenamento());
    for (const QString& pasta : Pastas) {
        QString atual = QDir::cleanPath(pasta);
        // A pasta do item e as de cima até a raiz do armazenamento (ou só a do item, fora dela).
        for (int nivel = 0; nivel < 8 && !atual.isEmpty() && !vistas.contains(atual); ++nivel) {
            vistas.insert(atual);
            pastas << atual;
            if (atual == raiz || !atual.startsWith(raiz + QLatin1Char('/')))
                break;
            atual = QFileInfo(atual).path();
        }
    }
    const QString falhou = ::SincronizaNoDisco(Arquivos, pastas);
    if (!falhou.isEmpty())
        throw TFalhaExterna(QStringLiteral("Não foi possível gravar no disco %1").arg(falhou));
    Arquivos.clear();
}
// ---------------------------------------------------------------------------------------------
// Remetente, etiqueta, cliente e lista negra

QString TArmazenaEmail::EnderecoRemetente(const TEmailRecebido& Email) {
    if (PastaEntrada) {
        const QString remetente = EnderecoDaLista(g_mime_message_get_sender(Email.Email));
        return remetente.isEmpty() ? EnderecoDaLista(g_mime_message_get_from(Email.Email)) : remetente;
    }
    QString endereco = SoEndereco(DoUtf8(g_mime_object_get_header(GMIME_OBJECT(Email.Email), "Return-Path")));
    if (endereco.isEmpty())
        endereco = EnderecoDaLista(g_mime_message_get_sender(Email.Email));
    if (endereco.isEmpty())
        endereco = EnderecoDaLista(g_mime_message_get_from(Email.Email));
    if (endereco.isEmpty())
        endereco = RegistraEmailEmBranco(Email);

    const QString normalizado = NormalizaEnderecos(endereco);
    endereco = ControlesParaBrancos(SoEndereco(normalizado)).trimmed();

    if (Email.Caixa && Email.Caixa->EhRetornoDeChat) {
        EscreveLog(QStringLiteral("Procurando endereço no corpo do e-mail"));
        QString doCorpo;
        if (Email.Caixa->Chat_PadraoDoEmail == cheLiveZilla) {
            const QStringList linhas = TextoDoCorpo(Email.Email).split(QLatin1Char('\n'));
            for (QString linha : linhas) {
                if (linha.endsWith(QLatin1Char('\r')))
                    linha.chop(1);
                if (linha.startsWith(QLatin1String("Email: "))) {
                    doCorpo = SoEndereco(
                        NormalizaEnderecos(linha.mid(linha.indexOf(QLatin1Char(':')) + 2).trimmed()));
                    break;
                }
            }
        }
        if (!doCorpo.isEmpty()) {
            endereco = ControlesParaBrancos(doCorpo).trimmed();
            EscreveLog(QStringLiteral("E-mail ") + endereco + QStringLiteral(" encontrado!"));
        } else {
            EscreveLog(QStringLiteral("E-mail não encontrado. Retornando ") + endereco);
        }
    }
    return endereco;
}

QString TArmazenaEmail::RegistraEmailEmBranco(const TEmailRecebido& Email) {
    AvisaErro();
    QStringList& emBranco = t_grupo ? t_grupo->EmBranco : LinhasEmailEmBranco;
    emBranco << QStringLiteral("EMAIL EM BRANCO ");
    // Cada mensagem guarda as suas cópias sob um nome só dela (várias no mesmo minuto não se
    // sobrepõem) e o log do programa diz onde ficaram.
    const QString titulo = Email.Caixa ? Email.Caixa->Nome : QString();
    try {
        GMimeStream* memoria = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(Email.Email), nullptr, memoria);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memoria));
        const QByteArray eml(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
        g_object_unref(memoria);
        const QString base =
            GravaCopiasComNomeUnico(PathExe() + QStringLiteral("Arquivo"),
                                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmm")),
                                    {{QStringLiteral(".eml"), eml}, {QStringLiteral(".txt"), Email.Bruto}});
        Loga(QStringLiteral("Caixa %1: mensagem sem remetente (UIDL %2, %3 bytes); cópias em %4.eml e %4.txt")
                 .arg(titulo, Email.UIDL, QString::number(Email.Tamanho), base));
    } catch (const std::exception& E) {
        EscreveLog(QStringLiteral("ERR1:") + QString::fromUtf8(E.what()));
        Loga(QStringLiteral("Caixa %1: mensagem sem remetente (UIDL %2, %3 bytes); cópias não gravadas: %4")
                 .arg(titulo, Email.UIDL, QString::number(Email.Tamanho), QString::fromUtf8(E.what())));
    }
    QString remetente;
    QStringList linhas = QString::fromLatin1(Email.Bruto).split(QLatin1Char('\n'));
    for (QString& l : linhas)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    for (int i = 0; i < linhas.size(); ++i) {
        if (!linhas.at(i).left(5).toLower().startsWith(QLatin1String("from:")))
            continue;
        emBranco << linhas.at(i);
        // Sem "@" na linha, o endereço pode estar na continuação dela (um cabeçalho dobrado começa
        // com branco ou tabulação); qualquer outra linha é outro cabeçalho ou o corpo.
        if (!linhas.at(i).contains(QLatin1Char('@')) && i + 1 < linhas.size() &&
            (linhas.at(i + 1).startsWith(QLatin1Char(' ')) ||
             linhas.at(i + 1).startsWith(QLatin1Char('\t')))) {
            remetente = linhas.at(i + 1).trimmed();
            emBranco << linhas.at(i + 1);
        }
    }
    return remetente;
}

QString TArmazenaEmail::ExtraiProtocolo(const QString& Assunto, const QString& Corpo, const QDate& Hoje) {
    const int ano = Hoje.year() % 100;
    auto prefixo = [](int Ano) {
        return QStringLiteral("{") +
               QStringLiteral("%1").arg((Ano + 100) % 100, 2, 16, QLatin1Char('0')).toUpper();
    };
    const QString p1 = prefixo(ano);
    const QString p0 = prefixo(ano - 1);
    auto corta = [](const QString& Texto) {
        const int fim = Texto.indexOf(QLatin1Char('}'));
        return fim < 0 ? QString() : Texto.left(fim + 1);
    };
    if (Assunto.contains(p1) || Assunto.contains(p0))
        return corta(Assunto.mid(Assunto.indexOf(QLatin1Char('{'))));
    for (const QString& p : {p1, p0}) {
        const int i = Corpo.indexOf(p);
        if (i >= 0)
            return corta(Corpo.mid(i, 12));
    }
    return QString();
}

bool TArmazenaEmail::EhListaNegra(const QString& Endereco) {
    auto lista = TSQLListaNegra::CriaEPopula(QStringLiteral("Email=?"), {Endereco}, QStringLiteral("ID"));
    return lista->fillOne() && lista->ID > 0;
}

// ---------------------------------------------------------------------------------------------
// Corpo e anexos

QString TArmazenaEmail::ListaAnexos(GMimeMessage* Email) {
    bool temPartes = false;
    return NomesFinais(PartesDoEmail(Email, &temPartes)).join(kCRLF);
}

QString TArmazenaEmail::TextoDoCorpo(GMimeMessage* Email) {
    bool temPartes = false;
    const QList<TParte> partes = PartesDoEmail(Email, &temPartes);
    QStringList planos, html;
    for (const TParte& p : partes) {
        if (p.Anexo)
            continue;
        if (p.Tipo.contains(QLatin1String("TEXT/HTML")))
            html << TextoDaParte(p.Objeto);
        else
            planos << TextoDaParte(p.Objeto);
    }
    return (planos.isEmpty() ? html : planos).join(kCRLF);
}

void TArmazenaEmail::SalvaCorpoEAnexos(const TEmailRecebido& Email, const QString& Pasta) {
    const QString pasta = AddSlash(Pasta);
    QStringList escritos; // arquivos desta chamada, apagados quando ela falha
    auto escreveTexto = [&](const QString& Nome, const QString& Texto) {
        GravaTexto(pasta + Nome, Texto);
        escritos << pasta + Nome;
    };
    try {
        if (Email.Caixa->POP3_SalvaEML) {
            GravaBytes(pasta + kEmailEml, Email.Bruto);
            escritos << pasta + kEmailEml;
        }
        bool temPartes = false;
        const QList<TParte> partes = PartesDoEmail(Email.Email, &temPartes);
        if (temPartes) {
            const QStringList nomes = NomesFinais(partes);
            int anexo = 0;
            bool achouTexto = false;
            QString texto; // as partes text/plain, em ordem
            QString html;
            bool achouHtml = false;
            for (const TParte& p : partes) {
                if (p.Anexo) {
                    const QString base = nomes.at(anexo++);
                    const QByteArray conteudo = ConteudoDecodificado(p.Objeto);
                    QString nome = base;
                    QString erro;
                    // Um nome que já existe na pasta ganha um número; nunca se grava sobre outro arquivo.
                    for (int n = 1;; ++n) {
                        if (!QFileInfo::exists(pasta + nome) && !QFileInfo(pasta + nome).isSymLink()) {
                            if (GravaArquivoNovo(pasta + nome, conteudo, &erro))
                                break;
                            if (QFileInfo::exists(pasta + nome) && n < 1000) {
                                nome = NomeNumerado(base, n);
                                continue;
                            }
                            throw TFalhaExterna(QStringLiteral("Não foi possível gravar o anexo %1: %2")
                                                    .arg(pasta + nome, erro));
                        }
                        nome = NomeNumerado(base, n);
                    }
                    escritos << pasta + nome;
                } else if (p.Tipo.contains(QLatin1String("TEXT/PLAIN"))) {
                    // Cada parte de texto continua o arquivo (uma linha nova entre elas).
                    if (achouTexto && !texto.isEmpty() && !texto.endsWith(QLatin1Char('\n')))
                        texto += kCRLF;
                    texto += TextoDaParte(p.Objeto);
                    achouTexto = true;
                } else if (p.Tipo.contains(QLatin1String("TEXT/HTML"))) {
                    html = TextoDaParte(p.Objeto);
                    achouHtml = true;
                    if (Email.Caixa->POP3_SalvaHTML)
                        escreveTexto(kEmailHtml, html);
                }
            }
            if (achouTexto)
                escreveTexto(kEmailTxt, texto);
            if (!achouTexto && achouHtml) {
                const bool guardaHtml = Email.Caixa->POP3_SalvaHTML;
                if (!guardaHtml)
                    escreveTexto(kEmailHtml, html);
                escreveTexto(kEmailTxt, HtmlParaTexto(pasta + kEmailHtml));
                if (!guardaHtml) {
                    QFile::remove(pasta + kEmailHtml);
                    escritos.removeAll(pasta + kEmailHtml);
                }
            }
            if (!achouTexto && !achouHtml)
                escreveTexto(kEmailTxt, QString());
        } else {
            const TParte* corpo = partes.isEmpty() ? nullptr : &partes.first();
            const QString texto = corpo ? TextoDaParte(corpo->Objeto) : QString();
            if (corpo && corpo->Tipo.contains(QLatin1String("TEXT/HTML"))) {
                // O texto já está decodificado: vai em UTF-8, que é o charset declarado.
                escreveTexto(kEmailHtml, QStringLiteral("<html><meta charset=\"utf-8\" />") + texto +
                                             QStringLiteral("</html>"));
                escreveTexto(kEmailTxt, HtmlParaTexto(pasta + kEmailHtml));
                QFile::remove(pasta + kEmailHtml);
                escritos.removeAll(pasta + kEmailHtml);
            } else {
                escreveTexto(kEmailTxt, texto);
            }
        }
    } catch (const std::exception& E) {
        const QString texto = QString::fromUtf8(E.what());
        AvisaErro();
        EscreveLog(QStringLiteral("ERR1:") + texto);
        for (const QString& arquivo : std::as_const(escritos))
            QFile::remove(arquivo);
        throw;
    }
    (t_grupo ? t_grupo->Arquivos : FArquivosGravados) << escritos;
}

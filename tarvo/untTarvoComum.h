#pragma once
// Peças comuns da biblioteca de integração: o erro próprio, a pasta temporária privada, o log
// tarvo.log, a configuração local (tarvo.cfg) e a leitura de arquivos de texto nome=valor.
#include <QMap>
#include <QString>

#include <stdexcept>

namespace tarvo {

class ErroTarvo : public std::runtime_error {
public:
    explicit ErroTarvo(const QString& mensagem) : std::runtime_error(mensagem.toStdString()) {}
    QString texto() const { return QString::fromStdString(what()); }
};

// Tamanhos máximos aceitos de um arquivo compactado recebido e do que se extrai dele.
inline constexpr qint64 kTamanhoMaximoArquivo = 32ll * 1024 * 1024;
inline constexpr qint64 kTamanhoMaximoExtraido = 128ll * 1024 * 1024;
inline constexpr int kMaximoEntradasZip = 2000;

// A pasta com "/" no fim ("" fica "").
QString ComBarra(const QString& pasta);

// Lê um arquivo de linhas nome=valor (UTF-8, ou Windows-1252 quando não for UTF-8 válido).
// Nomes comparados sem diferenciar maiúsculas. Arquivo ausente: mapa vazio.
QMap<QString, QString> LeArquivoNomeValor(const QString& arquivo);
// Valor de um nome do mapa lido acima ("" quando ausente).
QString Valor(const QMap<QString, QString>& mapa, const QString& nome);
// Grava linhas com CR LF, substituindo o arquivo; só o dono lê quando somenteDono.
bool GravaLinhas(const QString& arquivo, const QStringList& linhas, bool somenteDono = false);

// Pasta temporária da biblioteca: a pasta da biblioteca + "tmpVAWS/", modo 0700, criada quando
// falta e recusada quando é um link ou de outro usuário. Lança ErroTarvo.
QString PastaTemporaria(const QString& pastaBiblioteca);

// Grava uma linha no tarvo.log da pasta: data e hora, o nome da função com "()", " > " e a
// mensagem; a linha nova primeiro e no máximo 1000 linhas. Nunca lança.
void GravaLog(const QString& pastaBiblioteca, const QString& funcao, const QString& mensagem);
inline constexpr int kMaximoLinhasLog = 1000;

// Configuração local (arquivo tarvo.cfg na pasta da biblioteca, linhas nome=valor):
// EnderecoProducao (raiz do serviço do fabricante), EnderecoHomologacao (raiz do serviço de
// testes) e CertificadosCA (arquivo PEM das autoridades aceitas no lugar das do sistema).
struct TConfiguracaoTarvo {
    QString EnderecoProducao;
    QString EnderecoHomologacao;
    QString CertificadosCA;

    static TConfiguracaoTarvo Le(const QString& pastaBiblioteca);
};
inline constexpr char kEnderecoProducaoPadrao[] = "https://servicos.tarvex.com.br/";
inline constexpr char kEnderecoHomologacaoPadrao[] = "http://localhost/tarvex/";

} // namespace tarvo

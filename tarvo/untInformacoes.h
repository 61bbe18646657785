#pragma once
// Os dados do software chamador, lidos do arquivo de parâmetros que ele grava antes de cada
// chamada (linhas nome=valor). O arquivo é apagado depois de lido.
#include <QString>

namespace tarvo {

struct TInformacoesSoftware {
    int Software = 0;
    QString Solucao;
    QString CNPJ;
    QString Versao;
    QString Telefone;
    bool UsaNFe = false;
    bool UsaNFC = false;
    bool UsaNFS = false;
    bool UsaCupom = false;
    QString Maquina;
    QString Empresa;
    QString Cidade;
    QString UF;
    QString PathBDUsuario;
    int UltimoRegistro = 0;
    QString PathBD_BNM; // com "/" no fim quando informada
    bool Homologacao = false;
    qint64 HandleAplicacao = 0;
    int BannerAtual = 0;

    // Lê o arquivo (quando existe) e o apaga. Software ou HandleAplicacao ausentes ou não
    // numéricos lançam ErroTarvo (o arquivo é apagado assim mesmo).
    static TInformacoesSoftware Le(const QString& arquivoParametros);
};

} // namespace tarvo

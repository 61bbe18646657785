// untBaseConverter: conversão de números inteiros entre a base 10 e as bases 2 a 36.
//
// TBaseConverter guarda um número (Number), uma base (Base), uma largura mínima (Width) e o
// caractere de preenchimento (FooChar). BaseNum lê o número escrito na base e, ao ser gravado,
// interpreta um texto na base. Valores recusados mostram uma caixa de informação (Mensagem) e
// deixam a propriedade como estava.
#pragma once

#include <QChar>
#include <QString>

class TBaseConverter {
public:
    TBaseConverter() = default;

    qint32 Number() const { return fNumber; }
    void SetNumber(qint32 Valor) { fNumber = Valor; }

    // Aceita 2 a 36; outro valor mostra "Invalid Base." e mantém a base anterior.
    quint8 Base() const { return fBase; }
    void SetBase(quint8 Valor);

    // Aceita 0 a 32; um valor maior mostra "Width must be between 0 and 36." e mantém a largura.
    quint8 Width() const { return fWidth; }
    void SetWidth(quint8 Valor);

    QChar FooChar() const { return fFooChar; }
    void SetFooChar(QChar Valor) { fFooChar = Valor; }

    // Number escrito em Base com os dígitos 0-9 e A-Z, completado à esquerda com FooChar até
    // Width caracteres. Um número negativo sai com "-" antes dos dígitos do seu valor absoluto.
    QString BaseNum() const;

    // Interpreta o texto em Base: "0" a "9" valem 0 a 9 e "A" a "Z" valem 10 a 35 (o dígito não
    // é conferido contra a base). Outro caractere mostra "Invalid Input:" seguido dele; uma soma
    // que não cabe em 32 bits com sinal mostra "Number too large.". Nos dois casos Number fica
    // como estava.
    void SetBaseNum(const QString& Valor);

private:
    qint32 fNumber = 0;
    quint8 fBase = 16;
    quint8 fWidth = 0;
    QChar fFooChar = QLatin1Char('0');
};

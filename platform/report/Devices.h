#pragma once
// Devices: replay a page list onto paper, PDF, images, text, HTML, RTF or a spreadsheet.
#include "platform/report/PageList.h"

#include <QStringList>

#include <stdexcept>

class QPainter;
class QPrinter;

namespace report {

class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Device { Pdf, Printer, Png, Bmp, Jpeg, Text, Html, Rtf, Xlsx };

// Draws one page with the painter's origin at the page's top left corner, at dpi device pixels per
// inch (the device's own resolution, so that point sizes come out right).
void paintPage(QPainter& painter, const PageList& pages, int page, double dpi);

// Vector PDF, one PDF page per page.
void writePdf(const PageList& pages, const QString& file);
// Prints on the printer as it is set up (name, copies, or a PDF output file); the paper takes the
// report's page size.
void printPages(const PageList& pages, QPrinter& printer);
// One image file per page: the name as given for a one-page report, otherwise "<name>_<N>.<ext>"
// for page N. format: "PNG", "BMP" or "JPEG". Returns the files written.
QStringList writeImages(const PageList& pages, const QString& file, const char* format, double dpi = 150);
// A page as an image (white paper). Its memory is kept for the next page image of the same size
// once every copy of it is gone (QPixmap::fromImage of a temporary takes it as it is).
QImage pageImage(const PageList& pages, int page, double dpi);

// Fixed-pitch text: every text where it stands on a grid of 10 characters per inch and 6 lines per
// inch (rows close together keep their order); pages separated by a form feed.
QString toText(const PageList& pages);
void writeText(const PageList& pages, const QString& file);
// HTML with each page as a box of the paper's size and each item placed where it stands.
QString toHtml(const PageList& pages);
void writeHtml(const PageList& pages, const QString& file);
// RTF with the texts and pictures in frames at their page positions and the lines and shapes as
// drawing objects placed on the page; one RTF page per page.
QByteArray toRtf(const PageList& pages);
void writeRtf(const PageList& pages, const QString& file);
// XLSX: one sheet; each distinct text row becomes a row, each distinct left edge a column; numbers
// stay numbers.
void writeXlsx(const PageList& pages, const QString& file, const QString& sheetName = QString());

// Writes to a file device by kind (not Printer). Returns the files written.
QStringList writeFile(const PageList& pages, Device device, const QString& file);

} // namespace report

#include <QCoreApplication>
#include <QTextStream>

// Diagnostic and benchmark tool: drives the reader's own code without a window.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    err << "usage: varnock-bench COMMAND ...\n";
    return 2;
}

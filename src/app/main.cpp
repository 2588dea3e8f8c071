#include "app/Application.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    // VELMORA_DATABASE names another database: a file, or a PostgreSQL server's URI.
    const QString target = qEnvironmentVariable("VELMORA_DATABASE");
    return target.isEmpty() ? app.run() : app.run(target);
}

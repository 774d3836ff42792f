// ondulo-cli: the analysis of the windows, for batch use and scripts.
#include <iostream>

#include "cli/check.h"
#include "cli/common.h"

int main(int argc, char** argv) {
    CLI::App app{"ondulo-cli: check CD-audio WAV and FLAC files without the windows", "ondulo-cli"};
    app.set_version_flag("--version", "ondulo-cli " ONDULO_VERSION);
    app.require_subcommand(1);
    cli::addinfo(app);
    cli::addeval(app);
    cli::addhistogram(app);
    cli::addclipping(app);
    cli::addcompare(app);
    cli::addcheck(app);
    cli::addverify(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::kUsageOrFileError;
    }
    std::cout.flush();
    return cli::exitcode();
}

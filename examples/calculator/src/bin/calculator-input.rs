//! Prints the program that each input file named on the command line gives,
//! then runs the calculator's property on it (a failing input panics).

fn main() {
    for path in std::env::args_os().skip(1) {
        vantrel::check::run_file(path, calculator::never_panics);
    }
}

//! The settings of a run: the [`Check`] builder and the `VANTREL_*`
//! environment variables that override it.

use std::ops::RangeInclusive;
use std::path::PathBuf;
use std::time::Duration;

/// The greatest input length a run accepts (16 MiB): an input is built
/// whole in memory, and a case that long is already slow.
pub(crate) const LARGEST_INPUT: usize = 1 << 24;

/// The limit of one run of the property in fork mode: far above what a
/// case takes, even in a debug build on a busy machine, and still short
/// enough that a shrink through a few inputs that hang ends.
pub(crate) const DEFAULT_TIMEOUT: Duration = Duration::from_secs(10);

/// The value of a variable that turns a setting on or off.
fn switch(name: &str, text: &str) -> std::result::Result<bool, String> {
    match text.trim() {
        "on" | "1" | "true" | "yes" => Ok(true),
        "off" | "0" | "false" | "no" => Ok(false),
        _ => Err(format!("{}={:?} is neither on nor off", name, text)),
    }
}

/// The settings of a run: seed, time budget, number of cases, input sizes,
/// shrink attempts, saved failures and fork mode. Environment variables
/// override them (see the [module documentation](self)).
///
/// ```
/// use std::time::Duration;
/// use vantrel::check::Check;
///
/// Check::new()
///     .seed(7)
///     .cases(1000)
///     .budget(Duration::from_millis(500))
///     .sizes(0..=64)
///     .run(|(a, b): (u16, u16)| assert!(u32::from(a) + u32::from(b) <= 131_070));
/// ```
#[derive(Clone, Debug)]
pub struct Check {
    pub(crate) seed: Option<u64>,
    pub(crate) budget: Duration,
    pub(crate) cases: u64,
    pub(crate) sizes: (usize, usize),
    pub(crate) shrink_attempts: u32,
    pub(crate) shrink_time: Duration,
    pub(crate) regressions: Regressions,
    pub(crate) fork: bool,
    /// The limit of one run of the property in fork mode; zero for none.
    pub(crate) timeout: Duration,
    /// Whether the run prints its statistics when it ends.
    pub(crate) stats: bool,
}

#[derive(Clone, Debug, PartialEq)]
pub(crate) enum Regressions {
    Beside,
    File(PathBuf),
    Off,
}

impl Default for Check {
    fn default() -> Self {
        Check::new()
    }
}

impl Check {
    /// The default settings: a fresh seed, 256 cases within 5 seconds,
    /// inputs of 0 to 256 bytes, 10 000 shrink attempts, failures saved
    /// beside the test, the property run in this process (in fork mode,
    /// each run of it limited to 10 seconds).
    pub fn new() -> Self {
        Check {
            seed: None,
            budget: Duration::from_secs(5),
            cases: 256,
            sizes: (0, 256),
            shrink_attempts: 10_000,
            shrink_time: Duration::from_secs(30),
            regressions: Regressions::Beside,
            fork: false,
            timeout: DEFAULT_TIMEOUT,
            stats: false,
        }
    }

    /// Generates the cases from `seed`, the same on every run.
    pub fn seed(mut self, seed: u64) -> Self {
        self.seed = Some(seed);
        self
    }

    /// Stops generating cases once `budget` has passed (the saved failures
    /// and the shrink are not counted).
    pub fn budget(mut self, budget: Duration) -> Self {
        self.budget = budget;
        self
    }

    /// Generates at most `cases` cases.
    pub fn cases(mut self, cases: u64) -> Self {
        self.cases = cases;
        self
    }

    /// The input lengths, in bytes: every case draws its length from all of
    /// `sizes` (a type that reads at most `n` bytes gets `n`, within
    /// `sizes`). Panics if the start lies above the end, or the end above
    /// 16 MiB.
    pub fn sizes(mut self, sizes: RangeInclusive<usize>) -> Self {
        let (min, max) = sizes.into_inner();
        assert!(min <= max, "the sizes {}..={} hold no length", min, max);
        assert!(max <= LARGEST_INPUT, "the size {} lies above the largest input size, {} bytes", max, LARGEST_INPUT);
        self.sizes = (min, max);
        self
    }

    /// Tries at most `attempts` candidates when shrinking a failure.
    pub fn shrink_attempts(mut self, attempts: u32) -> Self {
        self.shrink_attempts = attempts;
        self
    }

    /// Stops shrinking a failure once `time` has passed (30 s by default):
    /// the report says so, and the failure is saved as not shrunk.
    pub fn shrink_time(mut self, time: Duration) -> Self {
        self.shrink_time = time;
        self
    }

    /// Replays and saves failures (`true`, the default) or neither.
    pub fn regressions(mut self, on: bool) -> Self {
        self.regressions = if on { Regressions::Beside } else { Regressions::Off };
        self
    }

    /// Replays and saves failures in `file` instead of the file beside the
    /// test.
    pub fn regression_file(mut self, file: impl Into<PathBuf>) -> Self {
        self.regressions = Regressions::File(file.into());
        self
    }

    /// Runs every case and every shrink candidate in a child process
    /// (`true`), so that an abort, a stack overflow, an exit of the process
    /// or a run past the [`timeout`](Self::timeout) is a failure, shrunk
    /// and reported like a panic; or in this process (`false`, the
    /// default). See the [module documentation](super#fork-mode).
    pub fn fork(mut self, on: bool) -> Self {
        self.fork = on;
        self
    }

    /// In fork mode, the longest one run of the property may take (10
    /// seconds by default): a case or shrink candidate that runs longer is
    /// a failure, and its process is killed. `Duration::ZERO` sets no
    /// limit. Without fork mode, nothing stops a property.
    pub fn timeout(mut self, timeout: Duration) -> Self {
        self.timeout = timeout;
        self
    }

    /// Prints the statistics of the run when it ends (`true`), on the
    /// standard error, which the test harness shows for a test that fails
    /// or with `--nocapture`: the cases run and rejected, the distinct
    /// inputs, the spread of the input lengths and of the collection
    /// lengths, how often each variant of a choice was built, the
    /// [labels](crate::label) of the cases, and the time spent generating,
    /// running and shrinking (off by default). See the
    /// [module documentation](super#statistics).
    pub fn stats(mut self, on: bool) -> Self {
        self.stats = on;
        self
    }

    /// These settings with the overrides of the environment variables that
    /// `lookup` gives; an error names a variable whose value is not
    /// understood.
    pub(crate) fn with_env(mut self, lookup: &dyn Fn(&str) -> Option<String>) -> std::result::Result<Check, String> {
        fn number<N: std::str::FromStr>(name: &str, text: &str) -> std::result::Result<N, String> {
            text.trim().parse().map_err(|_| format!("{}={:?} is not a number", name, text))
        }
        if let Some(text) = lookup("VANTREL_SEED") {
            let trimmed = text.trim();
            let parsed = match trimmed.strip_prefix("0x").or_else(|| trimmed.strip_prefix("0X")) {
                Some(hex) => u64::from_str_radix(hex, 16).ok(),
                None => trimmed.parse().ok(),
            };
            self.seed =
                Some(parsed.ok_or_else(|| {
                    format!("VANTREL_SEED={:?} is not a seed (decimal, or hexadecimal after 0x)", text)
                })?);
        }
        if let Some(text) = lookup("VANTREL_BUDGET_MS") {
            self.budget = Duration::from_millis(number("VANTREL_BUDGET_MS", &text)?);
        }
        if let Some(text) = lookup("VANTREL_CASES") {
            self.cases = number("VANTREL_CASES", &text)?;
        }
        let min_text = lookup("VANTREL_MIN_SIZE");
        if let Some(text) = &min_text {
            self.sizes.0 = number("VANTREL_MIN_SIZE", text)?;
        }
        let max_text = lookup("VANTREL_MAX_SIZE");
        if let Some(text) = &max_text {
            self.sizes.1 = number("VANTREL_MAX_SIZE", text)?;
            if self.sizes.1 > LARGEST_INPUT {
                return Err(format!(
                    "VANTREL_MAX_SIZE={:?} lies above the largest input size, {} bytes",
                    text, LARGEST_INPUT
                ));
            }
        }
        if self.sizes.0 > self.sizes.1 {
            // Named by the variables that set them; a side that none set
            // comes from the code or the default.
            let (min, max) = self.sizes;
            return Err(match (min_text.is_some(), max_text.is_some()) {
                (true, true) => format!("VANTREL_MIN_SIZE={} lies above VANTREL_MAX_SIZE={}", min, max),
                (true, false) => format!(
                    "VANTREL_MIN_SIZE={} lies above the greatest input size, {} (set in the code or by default)",
                    min, max
                ),
                (false, _) => format!(
                    "VANTREL_MAX_SIZE={} lies below the least input size, {} (set in the code or by default)",
                    max, min
                ),
            });
        }
        if let Some(text) = lookup("VANTREL_SHRINK_ATTEMPTS") {
            self.shrink_attempts = number("VANTREL_SHRINK_ATTEMPTS", &text)?;
        }
        if let Some(text) = lookup("VANTREL_SHRINK_TIME_MS") {
            self.shrink_time = Duration::from_millis(number("VANTREL_SHRINK_TIME_MS", &text)?);
        }
        if let Some(text) = lookup("VANTREL_REGRESSIONS") {
            if switch("VANTREL_REGRESSIONS", &text)? {
                if self.regressions == Regressions::Off {
                    self.regressions = Regressions::Beside;
                }
            } else {
                self.regressions = Regressions::Off;
            }
        }
        if let Some(text) = lookup("VANTREL_FORK") {
            self.fork = switch("VANTREL_FORK", &text)?;
        }
        if let Some(text) = lookup("VANTREL_STATS") {
            self.stats = switch("VANTREL_STATS", &text)?;
        }
        if let Some(text) = lookup("VANTREL_TIMEOUT_MS") {
            self.timeout = Duration::from_millis(number("VANTREL_TIMEOUT_MS", &text)?);
        }
        Ok(self)
    }

    /// These settings with the overrides of this process's environment;
    /// panics, at the caller, on a value that is not understood, or not
    /// UTF-8 text.
    #[track_caller]
    pub(crate) fn with_process_env(&self) -> Check {
        let not_text = std::cell::Cell::new(None);
        let lookup = |name: &str| match env_text(name) {
            Ok(value) => value,
            Err(message) => {
                not_text.set(Some(message));
                None
            }
        };
        let result = self.clone().with_env(&lookup);
        // A value that is not text was read as absent: its error comes
        // first, before any that the default in its place led to.
        match (not_text.take(), result) {
            (Some(message), _) | (None, Err(message)) => panic!("vantrel::check: {}", message),
            (None, Ok(check)) => check,
        }
    }
}

/// The value of the environment variable `name`: `None` when it is not
/// set, an error that names it when its value is not UTF-8 text.
pub(crate) fn env_text(name: &str) -> std::result::Result<Option<String>, String> {
    match std::env::var_os(name) {
        None => Ok(None),
        Some(value) => {
            value.into_string().map(Some).map_err(|value| format!("{} is not UTF-8 text: {:?}", name, value))
        }
    }
}

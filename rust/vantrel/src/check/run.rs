//! Running a property: the saved failures first, then the generated cases,
//! and what each input did to the property.

use std::fmt;
use std::panic::Location;
use std::path::{Path, PathBuf};
use std::time::Instant;

use super::config::{Check, Regressions};
use super::record::{self, Generating, Record, Watch};
use super::report::{alone_command, spaced_hex, Failure, Origin, Saving};
use super::{fork, generate, panics, regressions, running, stats};
use crate::{Error, Result, Unstructured, Vantrel};

/// What a run that found no failure did.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Stats {
    /// The seed of the generated cases.
    pub seed: u64,
    /// Generated cases on which the property held: the cases of the run.
    pub passed: u64,
    /// Generated inputs rejected by [`assume`](crate::assume) or an `Err`
    /// of the construction or property, which do not count among the cases.
    pub rejected: u64,
    /// Saved failures replayed before the generated cases.
    pub replayed: usize,
    /// The error of the last rejected case.
    pub last_rejection: Option<Error>,
}

/// What one input did to the property.
pub(crate) enum Outcome {
    Pass,
    Reject(Error),
    Fail(String),
}

/// A property over bytes, with how to show an input and how to replay it.
///
/// Its operations that run the user's code (building a value, the
/// property, printing a value with `{:?}`) run in this process, or, in fork
/// mode, in the child process that `forked` keeps, with the same results
/// but that a crash or a hang of the child is a failure.
pub(crate) struct Property<'p> {
    /// Runs the property on the value of the bytes, read as the flag says.
    pub(crate) run: &'p dyn Fn(&[u8], Reads) -> Outcome,
    pub(crate) show: &'p dyn Fn(&[u8]) -> String,
    /// Builds the value of the bytes through a drawn source, without running
    /// the property, for the reads it makes (with the nesting marks when
    /// the flag says so); `None` for a property that draws as it goes, and
    /// in fork mode, where no user code runs in this process.
    pub(crate) build: Option<&'p dyn Fn(&[u8], bool)>,
    /// The call that replays the input, with `{}` for the bytes.
    pub(crate) replay_call: &'static str,
    /// The source file of the `check` call, which tells the test target
    /// that the reproduce line names.
    pub(crate) site: Option<&'static str>,
    pub(crate) forked: Option<fork::Forked>,
}

impl<'p> Property<'p> {
    /// What the property does on `bytes`.
    pub(crate) fn outcome(&self, bytes: &[u8]) -> Outcome {
        match &self.forked {
            None => (self.run)(bytes, Reads::Plain),
            Some(forked) => forked.outcome(bytes),
        }
    }

    /// What the property does on `bytes`, and the record of its reads.
    pub(crate) fn recorded(&self, bytes: &[u8]) -> (Outcome, Record) {
        match &self.forked {
            None => record::recorded(bytes, || (self.run)(bytes, Reads::Recorded)),
            Some(forked) => forked.recorded(bytes),
        }
    }

    /// Runs the property on a generated case of `len` bytes, made by `rng`
    /// into `out`, which `shape` (`len` bytes too) gives the places of.
    pub(crate) fn generated(&self, shape: &[u8], out: &mut [u8], rng: generate::Rng) -> Outcome {
        match &self.forked {
            None => {
                let mut watch = Watch::Generate(Generating::new(shape, out, rng));
                record::with_watch(&mut watch, || (self.run)(shape, Reads::Generated))
            }
            Some(forked) => forked.generated(out, rng),
        }
    }

    /// The value of `bytes`, as `{:?}` prints it.
    pub(crate) fn describe(&self, bytes: &[u8]) -> String {
        match &self.forked {
            None => (self.show)(bytes),
            Some(forked) => forked.describe(bytes),
        }
    }

    /// This property, run in the child processes of `forked`.
    fn in_children(&self, forked: fork::Forked) -> Property<'p> {
        Property {
            run: self.run,
            show: self.show,
            build: None,
            replay_call: self.replay_call,
            site: self.site,
            forked: Some(forked),
        }
    }
}

/// How a property's source reads its bytes.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) enum Reads {
    /// As any source.
    Plain,
    /// Through the draw record, which makes their bytes.
    Generated,
    /// Through the draw record, which notes the reads and the nesting.
    Recorded,
}

/// A source over `bytes` that reads as `reads` says.
#[inline(always)]
fn source(bytes: &[u8], reads: Reads) -> Unstructured<'_> {
    match reads {
        Reads::Plain => Unstructured::new(bytes),
        Reads::Generated => Unstructured::drawn(bytes, false),
        Reads::Recorded => Unstructured::drawn(bytes, true),
    }
}

pub(crate) fn typed_outcome<T, F>(bytes: &[u8], reads: Reads, property: &F) -> Outcome
where
    T: for<'a> Vantrel<'a>,
    F: Fn(T),
{
    match panics::catch_rejection(|| T::vantrel_take_rest(source(bytes, reads)).map(property)) {
        Ok(Ok(())) => Outcome::Pass,
        Ok(Err(e)) => Outcome::Reject(e),
        Err(panics::Stop::Rejected) => Outcome::Reject(Error::Rejected),
        Err(panics::Stop::Panic(message)) => Outcome::Fail(message),
    }
}

pub(crate) fn source_outcome<F>(bytes: &[u8], reads: Reads, property: &F) -> Outcome
where
    F: for<'a, 'b> Fn(&'b mut Unstructured<'a>) -> Result<()>,
{
    match panics::catch_rejection(|| property(&mut source(bytes, reads))) {
        Ok(Ok(())) => Outcome::Pass,
        Ok(Err(e)) => Outcome::Reject(e),
        Err(panics::Stop::Rejected) => Outcome::Reject(Error::Rejected),
        Err(panics::Stop::Panic(message)) => Outcome::Fail(message),
    }
}

/// The value of `bytes` as `{:?}` prints it. A construction or a `Debug`
/// that panics is told in place of the value, so that the failure is still
/// reported, with its bytes.
pub(crate) fn typed_describe<T>(bytes: &[u8]) -> String
where
    T: for<'a> Vantrel<'a> + fmt::Debug,
{
    let described = panics::catch(|| match T::vantrel_take_rest(Unstructured::new(bytes)) {
        Ok(value) => panics::catch(|| format!("{:?}", value))
            .unwrap_or_else(|message| format!("(no value: printing it with Debug {})", message)),
        Err(e) => format!("(no value: {})", e),
    });
    described.unwrap_or_else(|message| format!("(no value: building it {})", message))
}

/// Builds the value of `bytes` through a drawn source (its reads, and its
/// nesting when `nesting` says so) and drops it.
pub(crate) fn typed_build<T>(bytes: &[u8], nesting: bool)
where
    T: for<'a> Vantrel<'a>,
{
    let _ = panics::catch(|| drop(T::vantrel_take_rest(Unstructured::drawn(bytes, nesting))));
}

pub(crate) fn bytes_describe(bytes: &[u8]) -> String {
    format!("{:?}", bytes)
}

/// The cap on the rejected inputs of a run, for each case asked for: a run
/// that rejects more than this many inputs for each case it ran fails.
pub(crate) const REJECTIONS_A_CASE: u64 = 10;

pub(crate) const TYPED_REPLAY: &str = "vantrel::check::replay(&{}, property)";
pub(crate) const SOURCE_REPLAY: &str = "property(&mut vantrel::Unstructured::new(&{}))";

impl Check {
    /// Runs `property` on values of `T`; panics with the report of the
    /// smallest failing value found, or when every input was rejected.
    #[track_caller]
    pub fn run<T, F>(&self, property: F)
    where
        T: for<'a> Vantrel<'a> + fmt::Debug,
        F: Fn(T),
    {
        finish(self.try_run(property))
    }

    /// Runs `property` on byte sources; panics as [`run`](Self::run) does.
    #[track_caller]
    pub fn run_source<F>(&self, property: F)
    where
        F: for<'a, 'b> Fn(&'b mut Unstructured<'a>) -> Result<()>,
    {
        finish(self.try_run_source(property))
    }

    /// Runs `property` on values of `T` and returns the shrunk failure
    /// instead of panicking with it.
    ///
    /// ```
    /// use vantrel::check::Check;
    ///
    /// let failure = Check::new().regressions(false).try_run(|v: Vec<u8>| assert!(v.len() < 3)).unwrap_err();
    /// assert_eq!(failure.value(), "[0, 0, 0]");
    /// assert_eq!(failure.bytes(), [0, 0, 0]);
    /// ```
    #[track_caller]
    pub fn try_run<T, F>(&self, property: F) -> std::result::Result<Stats, Failure>
    where
        T: for<'a> Vantrel<'a> + fmt::Debug,
        F: Fn(T),
    {
        let run = |bytes: &[u8], reads: Reads| typed_outcome(bytes, reads, &property);
        let property = Property {
            run: &run,
            show: &typed_describe::<T>,
            build: Some(&typed_build::<T>),
            replay_call: TYPED_REPLAY,
            site: Some(Location::caller().file()),
            forked: None,
        };
        self.with_process_env().execute(Location::caller(), &property, T::size_hint(0))
    }

    /// Runs `property` on byte sources and returns the shrunk failure
    /// instead of panicking with it.
    #[track_caller]
    pub fn try_run_source<F>(&self, property: F) -> std::result::Result<Stats, Failure>
    where
        F: for<'a, 'b> Fn(&'b mut Unstructured<'a>) -> Result<()>,
    {
        let run = |bytes: &[u8], reads: Reads| source_outcome(bytes, reads, &property);
        let property = Property {
            run: &run,
            show: &bytes_describe,
            build: None,
            replay_call: SOURCE_REPLAY,
            site: Some(Location::caller().file()),
            forked: None,
        };
        self.with_process_env().execute(Location::caller(), &property, (0, None))
    }

    /// Runs the files of `dir` through `property` as [`replay_dir`] does,
    /// returning the shrunk failure of the first failing file instead of
    /// panicking with it. Nothing is saved.
    pub fn try_replay_dir<T, F>(&self, dir: impl AsRef<Path>, property: F) -> std::result::Result<usize, Failure>
    where
        T: for<'a> Vantrel<'a> + fmt::Debug,
        F: Fn(T),
    {
        let dir = dir.as_ref();
        let mut files: Vec<PathBuf> = match std::fs::read_dir(dir) {
            Ok(entries) => entries
                .filter_map(|entry| entry.ok())
                .filter(|entry| entry.file_type().map(|t| t.is_file()).unwrap_or(false))
                .filter(|entry| !entry.file_name().to_string_lossy().starts_with('.'))
                .map(|entry| entry.path())
                .collect(),
            Err(e) if e.kind() == std::io::ErrorKind::NotFound => return Ok(0),
            Err(e) => panic!("cannot read the folder {}: {}", dir.display(), e),
        };
        files.sort();
        for file in &files {
            self.try_replay_file(file, &property)?;
        }
        Ok(files.len())
    }

    /// Runs the input file at `path` through `property`; the shrunk failure
    /// when it fails. Nothing is saved. Panics when the file cannot be read.
    pub fn try_replay_file<T, F>(&self, path: impl AsRef<Path>, property: F) -> std::result::Result<(), Failure>
    where
        T: for<'a> Vantrel<'a> + fmt::Debug,
        F: Fn(T),
    {
        let path = path.as_ref();
        let bytes = std::fs::read(path).unwrap_or_else(|e| panic!("cannot read {}: {}", path.display(), e));
        let run = |bytes: &[u8], reads: Reads| typed_outcome(bytes, reads, &property);
        let property = Property {
            run: &run,
            show: &typed_describe::<T>,
            build: Some(&typed_build::<T>),
            replay_call: TYPED_REPLAY,
            site: None,
            forked: None,
        };
        match property.outcome(&bytes) {
            Outcome::Fail(message) => Err(self.with_process_env().failure(
                &property,
                bytes,
                message,
                None,
                Origin::File(path),
                Saving::Off,
                None,
                Vec::new(),
            )),
            _ => Ok(()),
        }
    }

    /// Saves the input of an earlier run that stopped, runs the saved
    /// failures of the test at `site`, then the generated cases (at least
    /// one) of a type whose size hint is `hint`.
    #[track_caller]
    fn execute(
        &self,
        site: &'static Location<'static>,
        property: &Property<'_>,
        hint: (usize, Option<usize>),
    ) -> std::result::Result<Stats, Failure> {
        if !self.stats {
            return self.execute_gathering(site, property, hint, &mut None);
        }
        let mut gathered = Some(stats::Gathered::default());
        let outcome = self.execute_gathering(site, property, hint, &mut gathered);
        if let Some(gathered) = &gathered {
            let seed = match &outcome {
                Ok(stats) => Some(stats.seed),
                Err(failure) => failure.seed(),
            };
            stats::print(&gathered.block(site, seed));
        }
        outcome
    }

    /// [`execute`](Self::execute), gathering the statistics of the cases
    /// into `gathered` when it holds some.
    #[track_caller]
    fn execute_gathering(
        &self,
        site: &'static Location<'static>,
        property: &Property<'_>,
        hint: (usize, Option<usize>),
        gathered: &mut Option<stats::Gathered>,
    ) -> std::result::Result<Stats, Failure> {
        let in_children;
        let property = match fork::start(self, site) {
            fork::Start::Here => property,
            fork::Start::Serve(serving) => serving.serve(property),
            fork::Start::Fork(forked) => {
                in_children = property.in_children(forked);
                &in_children
            }
        };
        let longest = hint.1;
        let mut seed = self.seed.unwrap_or_else(generate::fresh_seed);
        let file = match &self.regressions {
            Regressions::Off => None,
            Regressions::File(path) => Some(path.clone()),
            Regressions::Beside => regressions::file_beside(site.file(), site.line(), site.column()),
        };
        let saving = match (&file, &self.regressions) {
            (Some(file), _) => Saving::To(file),
            (None, Regressions::Beside) => Saving::SourceNotFound(site.file()),
            (None, _) => Saving::Off,
        };
        let mut running = None;
        let mut replayed = 0;
        if let Some(file) = &file {
            let stopped = self.save_stopped(property, file);
            let loaded = regressions::load(file);
            for problem in &loaded.problems {
                eprintln!("vantrel::check: skipped a saved input: {}", problem);
            }
            let longest_saved = loaded.inputs.iter().map(|saved| saved.bytes.len()).max().unwrap_or(0);
            running = running::Running::open(file, self.sizes.1.max(longest_saved));
            if let Some(stopped) = &stopped {
                if let Some(stopped_seed) = self.replay_stopped(property, file, stopped, running.as_mut())? {
                    seed = stopped_seed;
                }
            }
            let crashed =
                stopped.as_ref().and_then(|stopped| stopped.note.running.as_ref()).map(|(bytes, _)| &bytes[..]);
            replayed = self.replay_saved(property, file, loaded.inputs, crashed, running.as_mut())?;
        }
        let mut stats = Stats { seed, passed: 0, rejected: 0, replayed, last_rejection: None };
        let sizes = match longest {
            Some(longest) => (self.sizes.0.min(longest), self.sizes.1.min(longest)),
            None => self.sizes,
        };
        let start = Instant::now();
        let (mut shape, mut input) = (Vec::new(), Vec::new());
        // A type whose every value reads the same bytes: after the first
        // case, its reads are made without the draw record.
        // (Not while gathering statistics, which need the reads.)
        let fixed = hint.1 == Some(hint.0) && (sizes.0..=sizes.1).contains(&hint.0) && gathered.is_none();
        let labelling = gathered.as_ref().map(|_| stats::Labelling::start());
        let mut template: Option<(generate::Template, usize)> = None;
        // No setting runs no case: the first one always runs. A rejected
        // input is no case: generation goes on until the cases are reached,
        // the budget is spent, or the rejections reach their cap.
        let wanted = self.cases.max(1);
        let most_rejected = wanted.saturating_mul(REJECTIONS_A_CASE);
        let mut index = 0;
        while stats.passed < wanted && stats.rejected < most_rejected {
            // Reading the clock costs as much as a small case: look every 16.
            if index > 0 && index % 16 == 0 && start.elapsed() >= self.budget {
                break;
            }
            let mut rng = generate::case_rng(seed, index);
            let outcome = match (&template, gathered.as_mut()) {
                (_, Some(gathered)) => {
                    let len = generate::case_len(&mut rng, sizes, longest);
                    if shape.len() < len {
                        shape.resize(len, 0);
                    }
                    input.clear();
                    input.resize(len, 0);
                    let case = CaseOf { index, seed };
                    let (outcome, draws) =
                        gathered_case(property, &shape[..len], &mut input, rng, running.as_mut(), &case, gathered);
                    let labels = labelling.as_ref().map(|labelling| labelling.take()).unwrap_or_default();
                    let rejected = matches!(outcome, Outcome::Reject(_));
                    gathered.case(&input, draws.as_deref(), rejected, labels);
                    outcome
                }
                (Some((template, len)), None) => {
                    // Every case has the same length; the bytes that no read
                    // covers are those of the case before.
                    template.fill(&mut rng, &mut input);
                    if let Some(running) = &mut running {
                        running.running(&input[..*len], &CaseOf { index, seed });
                    }
                    property.outcome(&input[..*len])
                }
                (None, None) => {
                    let len = generate::case_len(&mut rng, sizes, longest);
                    if shape.len() < len {
                        shape.resize(len, 0);
                    }
                    input.clear();
                    input.resize(len, 0);
                    let outcome = match &mut running {
                        // Made first without the property, so that the note
                        // holds the input before the property runs on it.
                        Some(running) => match property.build {
                            Some(build) => {
                                let mut watch =
                                    record::Watch::Generate(Generating::new(&shape[..len], &mut input, rng));
                                record::with_watch(&mut watch, || build(&shape[..len], false));
                                running.running(&input, &CaseOf { index, seed });
                                property.outcome(&input)
                            }
                            None => {
                                running.running_unmade(&CaseOf { index, seed });
                                property.generated(&shape[..len], &mut input, rng)
                            }
                        },
                        None => property.generated(&shape[..len], &mut input, rng),
                    };
                    if let (true, Some(build)) = (fixed, property.build) {
                        let draws = record::recorded(&input, || build(&input, false)).1.draws;
                        template = generate::Template::new(&draws, len).map(|template| (template, len));
                        if template.is_some() {
                            input.resize(len + generate::TEMPLATE_SLACK, 0);
                        }
                    }
                    outcome
                }
            };
            match outcome {
                Outcome::Pass => stats.passed += 1,
                Outcome::Reject(e) => {
                    stats.rejected += 1;
                    stats.last_rejection = Some(e);
                }
                Outcome::Fail(message) => {
                    let len = template.as_ref().map_or(input.len(), |(_, len)| *len);
                    let input = input[..len].to_vec();
                    let origin = Origin::Case(index);
                    // The shrink's runs of the property are no cases.
                    drop(labelling);
                    let shrinking = Instant::now();
                    let failure = self.failure(
                        property,
                        input,
                        message,
                        Some(seed),
                        origin,
                        saving,
                        running.as_mut(),
                        Vec::new(),
                    );
                    if let Some(gathered) = gathered.as_mut() {
                        gathered.failed = true;
                        gathered.shrinking = shrinking.elapsed();
                    }
                    return Err(failure);
                }
            }
            index += 1;
        }
        // Nearly every input rejected, and the cases not reached: the run
        // tested too little to pass.
        let starved = stats.passed < wanted && stats.rejected >= stats.passed.saturating_mul(REJECTIONS_A_CASE);
        if stats.passed == 0 || starved {
            if let Some(e) = &stats.last_rejection {
                return Err(Failure::rejected(site, &stats, wanted, e));
            }
        }
        Ok(stats)
    }
}

impl Check {
    /// The note that an earlier run left when its process stopped (a crash,
    /// an abort, a kill), taken: the input it was running is added to the
    /// saved file, marked as a crash, and the note removed; when the input
    /// cannot be saved, the note stays for the next run, and
    /// [`replay_stopped`](Self::replay_stopped) replays it.
    fn save_stopped(&self, property: &Property<'_>, file: &Path) -> Option<StoppedRun> {
        let (stopped, taken) = running::Running::take_stopped(file)?;
        let saved = match &stopped.running {
            Some((bytes, _)) => {
                let value = property.describe(bytes).replace(['\r', '\n'], " ");
                match regressions::save(file, bytes, &value, regressions::Mark::Crash) {
                    Ok(()) => true,
                    Err(e) => {
                        eprintln!(
                            "vantrel::check: the input of an earlier run that stopped is not saved: cannot write {}: {}",
                            file.display(),
                            e
                        );
                        false
                    }
                }
            }
            None => true,
        };
        if saved {
            taken.remove();
        }
        Some(StoppedRun { note: stopped, saved })
    }

    /// What is left to replay of an earlier run that stopped: the smallest
    /// failing input of a shrink it was making, a failure as it is when it
    /// still fails; the input it was running when it could not be saved,
    /// replayed first and shrunk when it fails. For a property of the
    /// source, whose input is made as it runs, the seed of that run, to run
    /// again. `running` notes each input before it runs.
    fn replay_stopped(
        &self,
        property: &Property<'_>,
        file: &Path,
        stopped: &StoppedRun,
        mut running: Option<&mut running::Running>,
    ) -> std::result::Result<Option<u64>, Failure> {
        if let (None, None, Some(seed)) = (&stopped.note.running, &stopped.note.failing, stopped.note.seed) {
            eprintln!(
                "vantrel::check: an earlier run stopped while the property ran ({}): this run takes its seed",
                stopped.note.what
            );
            return Ok(Some(seed));
        }
        if let Some(failing) = &stopped.note.failing {
            let candidate = match &stopped.note.running {
                Some((bytes, what)) => format!("{} ({})", spaced_hex(bytes), what),
                None => "(unknown)".to_string(),
            };
            if let Some(running) = running.as_mut() {
                running.running(failing, &"the failing input of an earlier run that stopped while shrinking");
            }
            let message = match property.outcome(failing) {
                Outcome::Fail(message) => message,
                _ => {
                    eprintln!(
                        "vantrel::check: an earlier run stopped while it tried the shrink candidate {}; its smallest failing input so far, {}, no longer fails: the run goes on",
                        candidate,
                        spaced_hex(failing)
                    );
                    return Ok(None);
                }
            };
            let note = format!(
                "an earlier run stopped while it tried the shrink candidate {}: its smallest failing input so far is reported as it is",
                candidate
            );
            eprintln!("vantrel::check: {}", note);
            let origin = Origin::Stopped { file, line: None, shrinking: true };
            let failing = failing.clone();
            return Err(self.failure(property, failing, message, None, origin, Saving::To(file), None, vec![note]));
        }
        let (bytes, what) = match (&stopped.note.running, stopped.saved) {
            (Some(running), false) => running,
            // Saved, it replays with the saved inputs.
            _ => return Ok(None),
        };
        let value = property.describe(bytes).replace(['\r', '\n'], " ");
        announce_crash(&format!("the input of an earlier run that stopped ({})", what), bytes, &value, property.site);
        if let Some(running) = running.as_mut() {
            running.running(bytes, &what);
        }
        match property.outcome(bytes) {
            Outcome::Fail(message) => {
                let note = format!("an earlier run stopped while the property ran on this input ({})", what);
                let origin = Origin::Stopped { file, line: None, shrinking: false };
                let bytes = bytes.clone();
                Err(self.failure(property, bytes, message, None, origin, Saving::To(file), running, vec![note]))
            }
            _ => {
                eprintln!("vantrel::check: the property holds on it now");
                Ok(None)
            }
        }
    }

    /// Replays the saved inputs of `file`, each noted in `running` before it
    /// runs; the number replayed, or the failure of the first that fails,
    /// as it is. An input that stopped an earlier run's process (marked so,
    /// or `crashed`, the input of the note this run found) is announced
    /// before it runs, and shrunk when it fails: it was never shrunk.
    fn replay_saved(
        &self,
        property: &Property<'_>,
        file: &Path,
        inputs: Vec<regressions::Saved>,
        crashed: Option<&[u8]>,
        mut running: Option<&mut running::Running>,
    ) -> std::result::Result<usize, Failure> {
        let mut replayed = 0;
        for saved in inputs {
            replayed += 1;
            let now = property.describe(&saved.bytes).replace(['\r', '\n'], " ");
            let changed =
                saved.value.as_ref().filter(|then| !regressions::same_value(then, &regressions::comment(&now)));
            let changed = changed.map(|then| {
                format!(
                    "the input saved at {}:{} now gives {}, not the {} it gave when saved",
                    file.display(),
                    saved.line,
                    now,
                    then
                )
            });
            if let Some(changed) = &changed {
                eprintln!("vantrel::check: {}", changed);
            }
            let place = SavedAt { file, line: saved.line };
            let crash = saved.mark == regressions::Mark::Crash || crashed == Some(&saved.bytes[..]);
            if crash {
                announce_crash(&place.to_string(), &saved.bytes, &now, property.site);
            }
            if let Some(running) = running.as_mut() {
                running.running(&saved.bytes, &place);
            }
            if let Outcome::Fail(message) = property.outcome(&saved.bytes) {
                let mut notes: Vec<String> = changed.into_iter().collect();
                let origin = if saved.mark == regressions::Mark::Crash {
                    notes.push(format!(
                        "it stopped the process of an earlier run; its value: {}, bytes: {}",
                        now,
                        spaced_hex(&saved.bytes)
                    ));
                    Origin::Stopped { file, line: Some(saved.line), shrinking: false }
                } else {
                    let shrunk = saved.mark != regressions::Mark::NotShrunk;
                    Origin::Saved { file, line: saved.line, shrunk }
                };
                let failure =
                    self.failure(property, saved.bytes, message, None, origin, Saving::To(file), running, notes);
                return Err(failure);
            }
        }
        Ok(replayed)
    }
}

/// Runs the property on a generated case of `shape.len()` bytes, made by
/// `rng` into `input`, adding the time it took to `gathered`; the reads,
/// when they are made in this process. `running` notes the input first, as
/// it does without statistics.
fn gathered_case(
    property: &Property<'_>,
    shape: &[u8],
    input: &mut [u8],
    rng: generate::Rng,
    running: Option<&mut running::Running>,
    case: &CaseOf,
    gathered: &mut stats::Gathered,
) -> (Outcome, Option<Vec<record::Draw>>) {
    let noted = |watch: Watch| match watch {
        Watch::Generate(generating) => generating.noted,
        Watch::Record { .. } | Watch::Replay(_) => None,
    };
    match (&property.forked, property.build) {
        (None, Some(build)) => {
            // Made first, so that the time of each is known.
            gathered.made_apart();
            let mut generating = Generating::new(shape, input, rng);
            generating.noted = Some(Vec::new());
            let mut watch = Watch::Generate(generating);
            let start = Instant::now();
            record::with_watch(&mut watch, || build(shape, false));
            gathered.generating += start.elapsed();
            if let Some(running) = running {
                running.running(input, case);
            }
            let start = Instant::now();
            let outcome = property.outcome(input);
            gathered.running += start.elapsed();
            (outcome, noted(watch))
        }
        (None, None) => {
            if let Some(running) = running {
                running.running_unmade(case);
            }
            let mut generating = Generating::new(shape, input, rng);
            generating.noted = Some(Vec::new());
            let mut watch = Watch::Generate(generating);
            let start = Instant::now();
            let outcome = record::with_watch(&mut watch, || (property.run)(shape, Reads::Generated));
            gathered.running += start.elapsed();
            (outcome, noted(watch))
        }
        (Some(_), _) => {
            if let Some(running) = running {
                running.running_unmade(case);
            }
            let start = Instant::now();
            let outcome = property.generated(shape, input, rng);
            gathered.running += start.elapsed();
            (outcome, None)
        }
    }
}

/// What the note of an earlier run that stopped held, and whether its
/// running input is saved now.
struct StoppedRun {
    note: running::Stopped,
    saved: bool,
}

/// Writes the line that names an input that stopped an earlier run's
/// process, `what` it is, its bytes and value, before it runs again, with
/// the command that runs it alone: straight to the standard error, which
/// the test harness does not capture, so that it stays when the process
/// dies again.
fn announce_crash(what: &str, bytes: &[u8], value: &str, site: Option<&str>) {
    use std::io::Write as _;
    let line = format!(
        "vantrel::check: replaying {}, which stopped the process of an earlier run: bytes {}, value {}; run it alone with: {}\n",
        what,
        spaced_hex(bytes),
        value,
        alone_command(site)
    );
    let _ = std::io::stderr().write_all(line.as_bytes());
}

/// A saved input, as the note of the running input names it.
struct SavedAt<'a> {
    file: &'a Path,
    line: usize,
}

impl fmt::Display for SavedAt<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "the input saved at {}:{}", self.file.display(), self.line)
    }
}

/// A generated case, as the note of the running input names it.
struct CaseOf {
    index: u64,
    seed: u64,
}

impl fmt::Display for CaseOf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "case {} of seed {:#018x}", self.index, self.seed)
    }
}

#[track_caller]
fn finish(outcome: std::result::Result<Stats, Failure>) {
    if let Err(failure) = outcome {
        panic!("{}", failure)
    }
}

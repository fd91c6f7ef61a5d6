// Detection of the prerequisites of a configuration: one prerequisite, and
// every prerequisite as the job that the run starts under the wait dialog.
#pragma once

namespace setup {

class CriterionAnswers;
class SetupConfiguration;

// Detects prerequisite index and stores its state; redetect is false for the
// first detection of a run and true for every later one. answers, when given,
// is the memory of the detection pass this detection belongs to. Returns true.
bool DetectPrerequisite(SetupConfiguration& configuration, int index, bool redetect,
                        CriterionAnswers* answers = nullptr);

// The detection job: every prerequisite detected once, in order, as one pass
// (a criterion that several prerequisites share is searched once).
class SearchTask {
public:
    explicit SearchTask(SetupConfiguration& configuration) : configuration_(configuration) {}
    virtual ~SearchTask() = default;
    virtual int Run();

private:
    SetupConfiguration& configuration_;
};

}  // namespace setup

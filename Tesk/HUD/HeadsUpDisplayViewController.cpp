/*
 * Assembles the control panel and connects it to one view model. A document handed in goes to the
 * view model, which fills its roles from it; the bindings made in viewDidLoad carry those roles to
 * the transport and position controls, and the observed data source feeds the strip selection and
 * the strip band. The constructor loads the view, so the setters and accessors can use the view
 * model and child controllers straight away.
 */
#include "HeadsUpDisplayViewController.h"

#include <QGridLayout>

#include "Platform/UserDefaults.h"

namespace {
// Null strips are skipped and the rest keep their order. With none left the result is null, which
// viewDidLoad's observer passes on to detach the selection and the band.
std::shared_ptr<ControlStripDataSource> makeDataSource(const char* identifier,
                                                       std::initializer_list<HeadsUpDisplayControlSets::Strip> strips,
                                                       const std::shared_ptr<PreferencesManager>& preferences) {
    std::vector<std::shared_ptr<ControlStripElement>> list;
    for (const auto& strip : strips)
        if (strip) list.push_back(strip);
    if (list.empty()) return nullptr;
    return std::make_shared<ControlStripDataSource>(ControlStripDataSource::ID{identifier}, std::move(list), preferences);
}
}  // namespace

HeadsUpDisplayViewController::HeadsUpDisplayViewController(HeadsUpDisplayControlSetFactory controlSets,
                                                           std::shared_ptr<Platform::UserDefaults> defaults)
    : style_(HeadsUpDisplay::Style::defaultStyle()),
      defaults_(defaults ? std::move(defaults) : Platform::UserDefaults::standardUserDefaults()),
      makeControlSets_(std::move(controlSets)) {
    (void)view();
}

HeadsUpDisplayViewController::~HeadsUpDisplayViewController() = default;

QWidget* HeadsUpDisplayViewController::loadView() {
    position_ = std::make_shared<PositionDisplayViewController>();
    transport_ = std::make_shared<TransportControlsViewController>();
    selection_ = std::make_shared<ControlStripSelectionViewController>();
    strip_ = std::make_shared<ControlStripViewController>();

    // The data sources are made with the roles they will work on, which
    // follow the document from here on.
    auto preferences = std::make_shared<UserDefaultsPreferences>(defaults_);
    auto roles = std::make_unique<HeadsUpDisplayRoles>();
    HeadsUpDisplayViewModel::DataSources sources;
    // The view model starts without data sources because of a circle: the control sets are made
    // over its roles, and the data sources are made from the control sets. setDataSources() closes
    // it below.
    viewModel_ = std::make_unique<HeadsUpDisplayViewModel>(HeadsUpDisplayViewModel::DataSources{});
    // Without a factory the sets stay null, so all three lists come out as null sources.
    if (makeControlSets_) sets_ = makeControlSets_(viewModel_->roles);
    const auto& s = sets_;
    // The lists share strips: playback and speed are the same objects in all three, and transpose
    // is in both practice and chords.
    sources.practice = makeDataSource("practice", {s.regions, s.markers, s.chords, s.playback, s.speed, s.transpose, s.pitch},
                                      preferences);
    sources.structure = makeDataSource("structure", {s.sections, s.bars, s.playback, s.speed}, preferences);
    sources.chords = makeDataSource("chords", {s.playback, s.speed, s.transpose}, preferences);
    viewModel_->setDataSources(std::move(sources));

    auto* root = new QWidget();
    // As tall as the readout, the play button and the strip band need: its
    // host sizes the heads-up area from the minimum this gives.
    root->setMinimumWidth(300);
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(12, 6, 12, 6);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(kRowGap);
    // The readout centred, the selection filling the room to its left, the play button to its right.
    grid->addWidget(selection_->view(), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(position_->view(), 0, 1, Qt::AlignCenter);
    grid->addWidget(transport_->view(), 0, 2, Qt::AlignVCenter);
    // The outer columns get equal stretch and the middle one none, so spare width goes to the
    // sides.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    strip_->view()->setFixedHeight(kStripBandHeight);
    grid->addWidget(strip_->view(), 1, 0, 1, 3);
    // Row 2 holds nothing and takes the spare height, which keeps the two real rows together at
    // the top.
    grid->setRowStretch(2, 1);
    return root;
}

void HeadsUpDisplayViewController::viewDidLoad() {
    auto& roles = viewModel_->roles;
    // The child view models follow the roles, not the document, so replacing the document needs no
    // new bindings. The subscriptions are kept in a member to last as long as the controller.
    bindings_.push_back(transport_->viewModel().playbackControl.bind(roles.playbackControl.producer()));
    bindings_.push_back(transport_->viewModel().regionInfo.bind(roles.regionInfo.producer()));
    bindings_.push_back(position_->viewModel().playbackControl.bind(roles.playbackControl.producer()));
    bindings_.push_back(position_->viewModel().timelineDisplayControl.bind(roles.timelineDisplayControl.producer()));

    // The strips of the song view; none detaches both the selection and the band.
    dataSourceObservation_ = Tavrin::observe(view(), viewModel_->controlStripDataSource,
                                             [this](const std::shared_ptr<ControlStripDataSource>& source) {
                                                 selection_->setDataSource(source);
                                                 strip_->setDataSource(source);
                                             });
}

// Wraps the document in the interface the view model works with, then takes the same path as a
// ready-made one.
void HeadsUpDisplayViewController::setDocument(std::shared_ptr<TeskDocument> document) {
    setHeadsUpDisplayDocument(headsUpDisplayDocument(std::move(document)));
}

void HeadsUpDisplayViewController::setHeadsUpDisplayDocument(std::shared_ptr<HeadsUpDisplayDocument> document) {
    viewModel_->document.set(std::move(document));
}

// Kept in a property of its own, apart from the document: setting a new document here doesn't
// replace the editor.
void HeadsUpDisplayViewController::setSongStructureController(std::shared_ptr<TeskSongStructure::SongStructureEditing> editing) {
    viewModel_->songStructureEditing.set(std::move(editing));
}

void HeadsUpDisplayViewController::teardownBindings() {
    // The strips are detached by hand because clearing the document is not enough: the view model
    // keeps the data source of the last song view. The bindings stay in place, so clearing the
    // document below also empties the transport and position controls.
    strip_->setDataSource(nullptr);
    selection_->setDataSource(nullptr);
    viewModel_->document.set(nullptr);
    viewModel_->songStructureEditing.set(nullptr);
}

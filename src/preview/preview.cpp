// Placeholder until the renderer lands.
namespace lablet::preview {}

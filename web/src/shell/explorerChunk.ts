// The explorer, in a chunk of its own: the first screen draws its stand-in, the explorer's own look
// while the saved connections load, and the explorer takes over as soon as its code is there.
// Invariant: this import is the only way into the explorer's chunk, so the main bundle starts, and
// the window first paints, without the tree's code.
import { ExplorerStandIn } from '../explorer/ExplorerFrame';
import { standInComponent } from '../lib/lazyComponent';

export const ExplorerSidebar = standInComponent(
  () => import('../explorer/ExplorerSidebar'),
  (chunk) => chunk.ExplorerSidebar,
  ExplorerStandIn,
);

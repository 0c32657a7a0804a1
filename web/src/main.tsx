// Entry of the page: mounts the root view into #root, once the tab area's code is there if a reload
// restored tabs. The boot script of index.html has already set the root element's data-theme from
// the saved theme before this module runs.
// Invariant: the browser tests' hook (never defined in the window) runs before the first render, so
// the tests hold the stores before any view touches them.
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/global.css';
import { writePendingWhenThePageLeaves } from './lib/pendingWrites';
import { tabStore } from './lib/tabStore';
import { callTestHook } from './lib/testHook';
import { TabArea } from './shell/viewChunks';
import { AppRoot } from './shell/AppRoot';
import { ShowWindowOnLayout } from './shell/ShowWindowOnLayout';
import { linkStores } from './shell/storeLinks';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('index.html has no element with id "root"');

linkStores();
callTestHook();
writePendingWhenThePageLeaves();
const renderPage = () =>
  createRoot(rootElement).render(
    <>
      <ShowWindowOnLayout />
      <AppRoot />
    </>,
  );
// Tabs restored by a reload show in the first frame, so their code comes first; a start has none.
if (tabStore.getState().tabs.length > 0) void TabArea.preload().then(renderPage, renderPage);
else renderPage();

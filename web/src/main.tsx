// Entry of the page: mounts the root view into #root. The boot script of index.html has already
// set the root element's data-theme from the saved theme before this module runs.
// Invariant: the browser tests' hook (never defined in the window) runs before the first render, so
// the tests hold the stores before any view touches them.
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/global.css';
import { callTestHook } from './lib/testHook';
import { AppRoot } from './shell/AppRoot';
import { ShowWindowOnLayout } from './shell/ShowWindowOnLayout';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('index.html has no element with id "root"');

callTestHook();
createRoot(rootElement).render(
  <>
    <ShowWindowOnLayout />
    <AppRoot />
  </>,
);

// Entry of the page: mounts the root view into #root. The boot script of index.html has already
// set the root element's data-theme from the saved theme before this module runs.
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/global.css';
import { AppRoot } from './shell/AppRoot';
import { ShowWindowOnLayout } from './shell/ShowWindowOnLayout';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('index.html has no element with id "root"');

createRoot(rootElement).render(
  <>
    <ShowWindowOnLayout />
    <AppRoot />
  </>,
);

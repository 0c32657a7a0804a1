// The Chart.js parts the result chart uses, registered once when this module first loads. The Filler
// plugin is among them because a line series fills its area when asked to.
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Filler,
  Legend,
  LinearScale,
  LineController,
  LineElement,
  PieController,
  PointElement,
  ScatterController,
  Title,
  Tooltip,
} from 'chart.js';

Chart.register(
  CategoryScale,
  LinearScale,
  BarElement,
  PointElement,
  LineElement,
  ArcElement,
  Tooltip,
  Legend,
  Title,
  Filler,
  LineController,
  BarController,
  PieController,
  ScatterController,
);

export { Chart };
